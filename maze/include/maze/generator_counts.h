// What one generation did, counted as it ran.
#pragma once

#include <atomic>
#include <cstdint>

namespace maze {

struct GenerationCounts {
  uint64_t draws = 0;          // every draw, the ones passed over or jumped over included
  int64_t openings = 0;        // cells opened by draws
  int64_t stuckOpenings = 0;   // began with no acceptable cell: their first 10N-1 draws jumped
  int64_t forcedOpenings = 0;  // took a cell that completes a square, past their budget

  // What the machinery of large grids did, so that the tests see it ran. They depend on the
  // threads and their timing (openings undone past the end count too); the statistics leave
  // them out.
  int64_t scannedOpenings = 0;     // openings taken from the scanners' lists
  int64_t decidedOpenings = 0;     // openings made by the deciders alongside each other
  int64_t bandJoinedOpenings = 0;  // openings joined by the deciders, in their bands
};

// What the work publishes as it goes, for a watcher on another thread: the openings so far (every
// few thousand), and the bytes of the text picture or the rows of cells of the image written so
// far.
struct LiveCounts {
  std::atomic<int64_t> openings{0};
  std::atomic<uint64_t> bytesWritten{0};
  std::atomic<uint64_t> rowsWritten{0};
};

}  // namespace maze
