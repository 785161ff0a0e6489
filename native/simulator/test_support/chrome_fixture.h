#pragma once

// Files of a device type bundle and its device chrome, written by tests: one-page PDF parts of a
// grey at an opacity, and property lists.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zephrin::sim_bridge {

struct PdfFill {
    double x, y, width, height;  // from the page's bottom-left corner, as PDF counts
};

// A one-page PDF of w × h points with `fill` (the whole page when none) painted in a grey at an
// opacity; the rest of the page stays clear.
inline std::string pdf(double w, double h, double grey = 0.2, double alpha = 1,
                       std::optional<PdfFill> fill = std::nullopt) {
    const PdfFill f = fill.value_or(PdfFill{0, 0, w, h});
    char content[200];
    std::snprintf(content, sizeof content, "/G gs %.3f %.3f %.3f rg %.3f %.3f %.3f %.3f re f\n",
                  grey, grey, grey, f.x, f.y, f.width, f.height);
    char media[96];
    std::snprintf(media, sizeof media, "[0 0 %.3f %.3f]", w, h);
    char state[64];
    std::snprintf(state, sizeof state, "<< /ca %.4f >>", alpha);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + media +
            " /Resources << /ExtGState << /G " + state + " >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content +
            "endstream",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

}  // namespace zephrin::sim_bridge
