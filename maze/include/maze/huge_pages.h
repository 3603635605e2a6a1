// Backing the program's large blocks with huge pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maze {

// The huge pages that adviseHugePages asks for, and whose first writes MazeBlocks::mapPages
// shares out.
inline constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

// Asks the system to back the whole 2 MiB pages within the block with huge pages, before the
// block is first written. The generator reads the forest and the grid at random, and with 4 KiB
// pages nearly every such read of a large grid also misses the TLB. Only advice: where the
// system has no huge pages or turns them down, or the block is too small, nothing changes.
// The contents of the block are kept either way.
void adviseHugePages(void* block, size_t bytes);

}  // namespace maze
