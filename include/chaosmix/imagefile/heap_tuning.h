// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// How a program that works through many image files (the tool, the Python module) asks the C
// library's allocator to treat the large buffers of its images: beside the readers that make
// those buffers, so that both programs share it. It is a setting of the whole process.

namespace chaosmix::imagefile {

// Keeps the large buffers of one image in the process for the next image instead of handing
// them back to the system and faulting fresh pages in again: a batch of 1024 x 1024 images
// spent a third of its time in the kernel doing that, and two workers contended for it.
// Does nothing where the C library offers no such setting.
void keepFreedBuffersForReuse();

// One heap for every thread of the process: a thread started for a short piece of work (the
// cipher prepared beside the decoding of one file) then takes its buffers from the pages the
// process already holds instead of faulting in a heap of its own (330 more page faults, about
// 0.7 ms, for one 512 x 512 colour file). For a process whose threads make few, large
// allocations (the tool); does nothing where the C library offers no such setting.
void shareOneHeapAcrossThreads();

}  // namespace chaosmix::imagefile
