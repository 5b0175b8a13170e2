// Starting GEGL in a thread of its own while the sandboxed child decodes:
// the child is forked before any thread exists, and the header arrives
// only after that.
#pragma once

#include <thread>

struct DecodedImage;

struct GeglStart {
    std::thread thread;

    // A DecodeOptions::on_header callback; `self` is the GeglStart.
    static void on_header(const DecodedImage& header, void* self);
    // Waits for the start, if one began.
    void wait();
    ~GeglStart() { if (thread.joinable()) thread.join(); }
};
