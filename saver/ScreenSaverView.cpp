/*
 * Sets up the base view; a resize changes only width and height and keeps the origin.
 */
#include "saver/ScreenSaverView.h"

namespace orvane {

ScreenSaverView::ScreenSaverView(Rect frame, bool isPreview, HostWindow* host)
    : frame_(frame), isPreview_(isPreview), host_(host) {}

void ScreenSaverView::setFrameSize(double width, double height) {
    frame_.width = width;
    frame_.height = height;
}

} // namespace orvane
