#pragma once

// The names the annotation editor takes from the annotation service (image_preview/): the
// picture's state, its marks and their history, their limits, the picture's decoding and the
// labels' outlines are the service's, drawn and edited here.

#include "image_preview/annotation.h"
#include "image_preview/drawing_model.h"
#include "image_preview/image_load.h"
#include "image_preview/text_outlines.h"

namespace zephrin::image_annotation {

namespace drawing = image_preview::drawing;
using image_preview::AnnotationSnapshot;
using image_preview::AnnotationState;
using image_preview::Drawing;
using image_preview::Gesture;
using image_preview::GestureTool;
using image_preview::kDrawingLimitNotice;
using image_preview::load_image_with_limits;
using image_preview::mark_bounds;
using image_preview::MarkBounds;
using image_preview::render_annotated_png;
using image_preview::RenderedAnnotation;
using image_preview::text_mark_outlines;

}  // namespace zephrin::image_annotation
