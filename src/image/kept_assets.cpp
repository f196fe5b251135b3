// The program-wide slot that holds every asset: a list that only grows.
#include "image/kept_assets.h"

namespace kiln {

namespace {

struct KeptAsset {
  const void* record;  // the asset's record or bytes
  KeptAsset* next;     // the asset kept before it
};

// A plain pointer, which no destructor clears at exit, so the list is still there when a
// leak check runs after the program's statics are gone.
KeptAsset* kept_assets = nullptr;

}  // namespace

void keep_asset(const void* record) {
  kept_assets = new KeptAsset{record, kept_assets};
}

}  // namespace kiln
