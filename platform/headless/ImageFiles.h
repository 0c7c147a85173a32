// Where headless images go, checked before the first frame is rendered, and
// how each is written: whole or not at all. A PNG is written to a temporary
// name beside its place and renamed over it, so a full disk, a file size
// limit or an interruption never leaves a truncated image, nor replaces a
// good earlier one with it.
#pragma once

#include "platform/headless/PngEncoder.h"

#include <filesystem>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

class ImageDestination {
  public:
    // `output` ending in ".png": a file for the last frame, whose folder must
    // exist; anything else: a folder for every one of `frames` frames, made
    // when missing. Nothing when the images could not be written there, with
    // the reason (the system's words) in `error`: a missing or unwritable
    // folder, a path that is a folder where a file is asked for, or that is
    // not a regular file (a FIFO would hang the writer), or an earlier image
    // that the writer may not replace (another user's, in a sticky folder).
    // It makes the temporary file and tries the rename that writing an image
    // will, and leaves every earlier image as it was.
    static std::optional<ImageDestination> check(const std::string& output, long frames,
                                                 std::string& error);

    bool everyFrame() const { return everyFrame_; }
    // Where frame `frame` (from 1) goes: frame-00001.png, ... in the folder,
    // or the file.
    std::filesystem::path pathFor(long frame) const;

  private:
    ImageDestination() = default;
    bool everyFrame_ = false;
    std::filesystem::path path_; // the folder, or the file
};

// Told as a written image is renamed into place, while its temporary file
// is still named for a forced end to remove: what a stop's line needs to
// tell what is there (see setStopNoteOnceRenamed).
class ImagePlacing {
  public:
    // Just before the rename.
    virtual void renaming() = 0;
    // Just after it: whether the image is in place.
    virtual void renamed(bool placed) = 0;

  protected:
    ~ImagePlacing() = default;
};

// Writes `rows` as a PNG to `path` through a temporary file beside it, with
// `encoder`. False, with the reason in `error`, when it could not be written
// whole; any earlier file at `path` is then left as it was. `placing`, when
// given, is told around the rename.
bool writePngFile(const PixelRows& rows, const std::filesystem::path& path, PngEncoder& encoder,
                  std::string& error, ImagePlacing* placing = nullptr);

// The same for a cairo RGB24 image (the failure display).
bool writePngFile(cairo_surface_t* image, const std::filesystem::path& path, std::string& error);

// The temporary file being written right now, or null: what a process
// that must end at once (see ProgramEnd.h) removes before it goes.
// Async-signal-safe to call.
const char* imageBeingWritten();

} // namespace orvane
