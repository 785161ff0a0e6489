#pragma once

// Every text of the crash reports and panic reports, in one place.

#include "zephrin_version.h"

namespace zephrin::diagnostics::text {

// Reports.
inline constexpr const char* kReportTitle = "Zephrin " ZEPHRIN_VERSION " \u2014 ";
inline constexpr const char* kCrashBody =
    "The app exited without completing a normal shutdown. It may have crashed or been "
    "force-quit.\nSee app.log and any panic reports in this folder.";
inline constexpr const char* kCannotSavePanicReport = "Cannot save panic report: ";
inline constexpr const char* kReportNoDirectory = "Report has no directory";
inline constexpr const char* kReportNoRoot = "Report has no root";
inline constexpr const char* kCannotOpenCrashFolder = "Could not open crash folder in Finder";

}  // namespace zephrin::diagnostics::text
