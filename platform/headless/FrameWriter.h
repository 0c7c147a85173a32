// How a headless run writes its images: on a thread of its own, one at a
// time, while the next frames render; and the one line a stop says about
// what the run has left behind, kept true from both threads.
//
// A single image is kept on disk ahead of a stop: the newest finished frame
// goes to the writer whenever it is free, and has rested for three times as
// long as its last image took (so that writing ahead costs the run at most a
// quarter more of a core). A stop then only adds the newest frame if it can, and whatever cuts that
// write short (the deadline after a stop, see ProgramEnd.h) leaves the image written before it
// whole in place. At 3840x2160 on a loaded machine, or at 16384x16384, where writing an image takes
// longer than a stopped run may, the user still gets a finished frame.
#pragma once

#include "platform/headless/ImageFiles.h"
#include "platform/headless/PngEncoder.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// The stop note of a headless run (see setStopNote): "orvane: stopped after
// frame 41 of 90; 41 frames written to "out"", or, for a single image, "...;
// frame 38 written to "last.png"". Its lines are made before the first frame;
// it says each change as it happens, from either thread.
class StopNote {
  public:
    // `where`: the folder, or the single image. `afterProgressBar`: the line
    // starts with a line break, after the bar on the terminal.
    StopNote(long total, const std::filesystem::path& where, bool everyFrame,
             bool afterProgressBar);
    ~StopNote();
    StopNote(const StopNote&) = delete;
    StopNote& operator=(const StopNote&) = delete;

    // Frame `frame` is finished.
    void rendered(long frame);
    // Frame `frame`'s image is about to be renamed into place: from now a
    // forced end that finds its temporary file gone says it is there.
    void renaming(long frame);
    // It was renamed: whether it is in place (with a folder, every frame
    // before it is too).
    void renamed(long frame, bool placed);

  private:
    // Which of the lines is neither said now nor waiting for a rename.
    int freeLine() const;
    // Line `index` for frames rendered so far and `written`.
    void compose(int index, long written);
    void say(int index);

    std::mutex lock_;
    const long total_;
    const std::string where_;
    const bool everyFrame_;
    const char* const lineBreak_;
    // Three, so that neither the line said now nor the one waiting for a
    // rename is rewritten while a forced end may read it.
    std::array<std::vector<char>, 3> lines_;
    int said_ = -1;
    int waiting_ = -1;
    long rendered_ = 0;
    long written_ = 0;
};

class FrameWriter final : private ImagePlacing {
  public:
    // Images of `width` x `height` pixels, to `destination`; `note` hears of
    // each image in place. Its buffer and the encoder's state are made here.
    FrameWriter(const ImageDestination& destination, int width, int height, StopNote& note);
    // Finishes the image being written, then ends the thread.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // True when no image is being written, and the writer has rested three
    // times as long as its last image took: time to write one ahead.
    bool rested();
    // Waits until no image is being written. False, with the reason in
    // `error`, once an image could not be written.
    bool finish(std::string& error);
    // Starts writing frame `frame`, whose pixels (RGBA, top row first) are
    // in `pixels`; `pixels` gets the writer's previous buffer in exchange.
    // Only while idle.
    void write(long frame, std::vector<std::uint8_t>& pixels);
    // The last frame given to write(), or 0.
    long latest() const { return latest_; }

  private:
    void run();
    void renaming() override;
    void renamed(bool placed) override;

    const ImageDestination& destination_;
    StopNote& note_;
    std::vector<std::uint8_t> pixels_;
    PixelRows rows_;
    PngEncoder encoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    long job_ = 0;     // the frame being written, or 0
    long writing_ = 0; // the same, as the writer's own thread reads it
    bool quit_ = false;
    std::chrono::steady_clock::time_point restedFrom_{}; // the last image's end
    std::chrono::steady_clock::duration lastTook_{};
    std::string error_; // why the last image failed, or ""
    long latest_ = 0;
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace orvane
