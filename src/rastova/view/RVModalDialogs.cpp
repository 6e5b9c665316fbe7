/*
 * Runs a dialog's exec only while no operation is open, else answers false.
 */
#include "rastova/view/RVModalDialogs.h"

#include "rastova/core/RVOperationScope.h"

namespace rv {

bool RunModalOutsideOperations(const std::function<bool()>& Exec) {
  if (OperationOpen() || !Exec) return false;
  return Exec();
}

}  // namespace rv
