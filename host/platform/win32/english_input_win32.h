#pragma once

#include <windows.h>

namespace host::win32 {

// What "switchToEnglishInput" answers: success with `text`, or an error with `code` and `text`.
struct EnglishInputAnswer {
    bool ok = false;
    const char* code = "";
    const char* text = "";
};

// Switches the keyboard input of `view` (the engine view's window) to the Chinese (PRC) layout
// with the input method in English mode: the layout "00000804" for the whole process, then the
// input context's native conversion mode cleared and the context associated afresh.
EnglishInputAnswer SwitchToEnglishInput(HWND view);

}  // namespace host::win32
