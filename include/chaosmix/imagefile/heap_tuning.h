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

}  // namespace chaosmix::imagefile
