#pragma once
// For the fuzz targets of drawings the image library makes from a description (metafiles, layers
// and objects files): a load that ends at its ceiling of processor time, rather than at its price,
// did work no charge counted. The ceiling is only the backstop behind the budget; the target
// aborts there, so that the fuzzer keeps the input that found the missed charge.
#include <cstdio>
#include <cstdlib>

#include "rastova/core/RVDrawBudget.h"

namespace zephor_fuzz {

class TCeilingWatch {
 public:
  explicit TCeilingWatch(const char* what) : what_(what), before_(rv::testing::CeilingsPassed()) {}
  ~TCeilingWatch() {
    if (rv::testing::CeilingsPassed() == before_) return;
    std::fprintf(stderr, "%s: a load ended at its ceiling of processor time, not at its price: a charge missed its work\n",
                 what_);
    std::abort();
  }
  TCeilingWatch(const TCeilingWatch&) = delete;
  TCeilingWatch& operator=(const TCeilingWatch&) = delete;

 private:
  const char* what_;
  long long before_;
};

}  // namespace zephor_fuzz
