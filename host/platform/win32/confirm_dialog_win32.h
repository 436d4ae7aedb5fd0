#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace host::win32 {

inline constexpr wchar_t kConfirmDialogClass[] = L"DoroNativeConfirmDialog";

// Where the one answer of a confirm dialog goes.
class ConfirmAnswer {
public:
    virtual ~ConfirmAnswer() = default;
    virtual void Answer(bool confirmed) = 0;
};

// Opens the confirm dialog: a layered, topmost tool window drawn with GDI+, centred on the work
// area of the monitor under the pointer, that answers `answer` exactly once (close, Escape or the
// window's end answer false). Empty labels become "OK" and "Cancel". False, with `answer` left
// with the caller, when a dialog is open already (it comes to the front) or no window can be made.
bool ShowNativeConfirmDialog(const std::wstring& message, const std::wstring& confirmText,
                             const std::wstring& cancelText, std::unique_ptr<ConfirmAnswer>& answer);

// Asks through the dialog; when it cannot open (one is open already, or no window can be made),
// through a system message box titled "DORO" with OK and Cancel, which waits for the user inside
// the call and answers true only for OK.
void AskConfirm(const std::wstring& message, const std::wstring& confirmText, const std::wstring& cancelText,
                std::unique_ptr<ConfirmAnswer> answer);

// The open dialog's window, or none.
HWND OpenConfirmDialog();

}  // namespace host::win32
