/*
 * Keeps a stop note ready and true while frames are written on a second thread. StopNote composes
 * its lines into three buffers made up front and, under its mutex, hands one to setStopNote, or to
 * setStopNoteOnceRenamed while a rename is pending. FrameWriter passes a frame to its thread
 * through job_; run() encodes it outside the lock, and the ImagePlacing calls made during the
 * write reach the note through renaming() and renamed(). finish() waits for job_ to return to
 * zero, and rested() weighs idle time against the last write's time.
 */
#include "platform/headless/FrameWriter.h"

#include "base/Report.h"
#include "platform/common/ProgramEnd.h"

#include <cstdio>
#include <utility>

namespace orvane {

StopNote::StopNote(long total, const std::filesystem::path& where, bool everyFrame,
                   bool afterProgressBar)
    : total_(total), where_(printable(where.string())), everyFrame_(everyFrame),
      lineBreak_(afterProgressBar ? "\n" : "") {
    for (auto& line : lines_) {
        // Sized once, as the path plus room for the fixed text and the numbers, so that composing
        // later only writes into memory that exists.
        line.resize(where_.size() + 160);
    }
    // A stop before any frame already has its line.
    rendered(0);
}

StopNote::~StopNote() {
    setStopNoteOnceRenamed(nullptr);
    setStopNote(nullptr);
}

int StopNote::freeLine() const {
    int free = 0;
    // said_ and waiting_ are each -1 or one of the three indices, so this stops at 2 at most:
    // said_ 0 and waiting_ 1 give 2.
    while (free == said_ || free == waiting_) {
        ++free;
    }
    return free;
}

void StopNote::compose(int index, long written) {
    std::vector<char>& line = lines_[static_cast<std::size_t>(index)];
    if (rendered_ == 0) {
        std::snprintf(line.data(), line.size(),
                      "orvane: stopped before the first of %ld frames; no frame written\n", total_);
    } else if (written == 0) {
        std::snprintf(line.data(), line.size(),
                      "%sorvane: stopped after frame %ld of %ld; no frame written\n", lineBreak_,
                      rendered_, total_);
    } else if (everyFrame_) {
        std::snprintf(line.data(), line.size(),
                      "%sorvane: stopped after frame %ld of %ld; %ld frame%s written to \"%s\"\n",
                      lineBreak_, rendered_, total_, written, written == 1 ? "" : "s",
                      where_.c_str());
    } else {
        std::snprintf(line.data(), line.size(),
                      "%sorvane: stopped after frame %ld of %ld; frame %ld written to \"%s\"\n",
                      lineBreak_, rendered_, total_, written, where_.c_str());
    }
}

void StopNote::say(int index) {
    // The line said before becomes free for the next freeLine().
    setStopNote(lines_[static_cast<std::size_t>(index)].data());
    said_ = index;
}

void StopNote::rendered(long frame) {
    const std::lock_guard<std::mutex> held(lock_);
    rendered_ = frame;
    const int line = freeLine();
    compose(line, written_);
    say(line);
}

void StopNote::renaming(long frame) {
    const std::lock_guard<std::mutex> held(lock_);
    waiting_ = freeLine();
    compose(waiting_, frame);
    // The line said now still describes the image before this one until renamed() runs.
    setStopNoteOnceRenamed(lines_[static_cast<std::size_t>(waiting_)].data());
}

void StopNote::renamed(long frame, bool placed) {
    const std::lock_guard<std::mutex> held(lock_);
    if (placed) {
        written_ = frame;
        const int line = freeLine();
        compose(line, written_);
        say(line);
    }
    // The line said now tells what is in place; the waiting one is free.
    setStopNoteOnceRenamed(nullptr);
    waiting_ = -1;
}

namespace {

PixelRows readBackRows(int width, int height) {
    PixelRows rows;
    rows.width = width;
    rows.height = height;
    // Four bytes a pixel with no padding: 1920 wide gives 7680 bytes a row.
    rows.stride = static_cast<std::size_t>(width) * 4;
    rows.layout = PixelRows::Layout::Rgba;
    return rows;
}

} // namespace

FrameWriter::FrameWriter(const ImageDestination& destination, int width, int height, StopNote& note)
    : destination_(destination), note_(note),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4),
      rows_(readBackRows(width, height)), thread_([this] { run(); }) {}

FrameWriter::~FrameWriter() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool FrameWriter::rested() {
    const std::lock_guard<std::mutex> held(lock_);
    // With a last write of 40 ms, the writer counts as rested 120 ms after it ended. Before any
    // write, lastTook_ is zero, so this is true at once.
    return job_ == 0 && std::chrono::steady_clock::now() - restedFrom_ >= 3 * lastTook_;
}

bool FrameWriter::finish(std::string& error) {
    std::unique_lock<std::mutex> held(lock_);
    // error_ is never cleared, so once a write has failed, every later finish() fails too.
    changed_.wait(held, [this] { return job_ == 0; });
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    return true;
}

void FrameWriter::write(long frame, std::vector<std::uint8_t>& pixels) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        // run() reads pixels_ without the lock, which is why write() is allowed only while job_ is
        // 0.
        pixels_.swap(pixels);
        job_ = frame;
    }
    // latest_ is only touched from the caller's thread, so it needs no lock.
    latest_ = frame;
    changed_.notify_all();
}

void FrameWriter::renaming() {
    note_.renaming(writing_);
}

void FrameWriter::renamed(bool placed) {
    note_.renamed(writing_, placed);
}

void FrameWriter::run() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [this] { return job_ != 0 || quit_; });
        // A job already handed over is written before quit_ is honoured.
        if (job_ == 0) {
            return;
        }
        const long frame = job_;
        writing_ = frame;
        rows_.data = pixels_.data();
        // Encoding runs unlocked so that rested(), finish() and the rendering thread are not held
        // up for the length of a write.
        held.unlock();
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        const bool whole = writePngFile(rows_, destination_.pathFor(frame), encoder_, error, this);
        held.lock();
        // These two feed rested().
        restedFrom_ = std::chrono::steady_clock::now();
        lastTook_ = restedFrom_ - started;
        job_ = 0;
        if (!whole) {
            error_ = std::move(error);
        }
        changed_.notify_all();
    }
}

} // namespace orvane
