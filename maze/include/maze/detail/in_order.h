// Several lists, each in order of a key, gone through as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace maze::detail {

// Visits the items of `lists` lists, each in increasing order of its items' keys, in increasing
// order of the keys over all of them (a merge): visit(l, k) for item k of list l. sizeOf(l) gives
// list l's item count, keyOf(l, k) item k's key (below UINT64_MAX; of equal keys, the lower list's
// first). heads is room for the places in the lists. The lists are few (one a band), so each
// step looks at every head.
template <class SizeOf, class KeyOf, class Visit>
void forEachInOrder(size_t lists, const SizeOf& sizeOf, const KeyOf& keyOf, const Visit& visit,
                    std::vector<size_t>& heads) {
  heads.assign(lists, 0);
  for (;;) {
    size_t best = lists;
    uint64_t bestKey = UINT64_MAX;
    for (size_t l = 0; l < lists; ++l) {
      if (heads[l] < sizeOf(l)) {
        const uint64_t key = keyOf(l, heads[l]);
        if (key < bestKey) {
          best = l;
          bestKey = key;
        }
      }
    }
    if (best == lists) return;
    visit(best, heads[best]++);
  }
}

}  // namespace maze::detail
