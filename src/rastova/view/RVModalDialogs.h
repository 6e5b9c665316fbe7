#pragma once
// The one way the image view library runs a modal dialog (the save-parameters previews, the
// memo editor's font and colour dialogs, the palette picker). A dialog runs its own event loop,
// which hands out every deferred delete and queued call waiting on this thread; inside an
// operation of a view or component that would free, or change under it, what the operation still
// works on. So a dialog runs only while no operation is open: an operation that needs one asks
// for it before it starts or queues it to run after it returns.
#include <functional>

namespace rv {

// Runs Exec (the dialog's exec, answering whether the user confirmed) when no operation of a view
// or component is open on this thread. Inside one the dialog is refused: nothing is shown and the
// answer is false, as for a cancelled dialog.
bool RunModalOutsideOperations(const std::function<bool()>& Exec);

}  // namespace rv
