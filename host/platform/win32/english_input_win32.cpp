/*
 * Works in two stages, first the keyboard layout and then the mode of the window's input context,
 * and returns at the first one that fails with a code and a text. Nothing is rolled back: a layout
 * already activated stays so when the input context cannot be had.
 */
#include "host/platform/win32/english_input_win32.h"

#include <imm.h>

#include <cstdio>

namespace host::win32 {

EnglishInputAnswer SwitchToEnglishInput(HWND view) {
    if (!view) {
        std::fprintf(stderr, "The window handle of the view was not retrieved\n");
        return {false, "ERROR", "Failed to retrieve native window handle."};
    }
    // KLF_SETFORPROCESS counts only together with KLF_ACTIVATE, so the two flags belong together.
    if (!::LoadKeyboardLayoutW(L"00000804", KLF_ACTIVATE | KLF_SETFORPROCESS)) {
        std::fprintf(stderr, "LoadKeyboardLayout failed with error code: %lu\n", ::GetLastError());
        return {false, "ERROR", "Failed to switch to Chinese input method."};
    }
    const HIMC context = ::ImmGetContext(view);
    if (!context) return {false, "IMM_ERROR", "Cannot get input context"};
    DWORD conversion = 0;
    DWORD sentence = 0;
    ::ImmGetConversionStatus(context, &conversion, &sentence);
    // Only the native bit goes; the other conversion flags and the sentence mode are written back
    // as read. A conversion of 0x9, for example, becomes 0x8.
    conversion &= ~static_cast<DWORD>(IME_CMODE_NATIVE);
    ::ImmSetConversionStatus(context, conversion, sentence);
    ::ImmReleaseContext(view, context);
    // Associating no context and then the same one again makes the window take the new mode.
    ::ImmAssociateContext(view, nullptr);
    ::ImmAssociateContext(view, context);
    std::fprintf(stderr, "Switched to Chinese layout with English input mode\n");
    return {true, "", "Input method switched to Chinese layout with English mode"};
}

}  // namespace host::win32
