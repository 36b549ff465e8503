// The player on Windows: registers the window class, shows the window, starts
// the audio stream and runs the message loop until the window is destroyed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "player/AudioStream.h"
#include "player/PlayerSong.h"
#include "player/PlayerWindow.h"
#include "player/SynthEngine.h"
#include "player/win32/DirectSoundRing.h"
#include "player/win32/StackAlignment.h"
#include "player/win32/Win32WorkerHost.h"

namespace kettle {
namespace {

constexpr const char* windowClassName = "WM00000";

HWND playerWindow = nullptr;

KETTLE_ALIGN_STACK LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_USER:
            // The streaming worker's progress message: nothing to do.
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A caption beyond ASCII is UTF-8; the window's title takes it as UTF-16.
void setCaption(HWND window, const char* caption) {
    bool ascii = true;
    for (const char* c = caption; *c != 0; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
    if (ascii) return;
    wchar_t wide[512];
    if (MultiByteToWideChar(CP_UTF8, 0, caption, -1, wide, 512) > 0) SetWindowTextW(window, wide);
}

int runPlayer(HINSTANCE instance, int showCommand) {
    PlayerSong song;
    if (!findPlayerSong(song)) {
        MessageBoxA(nullptr, "This program carries no song: kettle-tool export-player makes a copy that does.",
                    "kettle", MB_ICONERROR);
        return 1;
    }
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = windowClassName;
    // If registration fails, so does the window's creation.
    RegisterClassExA(&windowClass);

    playerWindow = CreateWindowExA(0, windowClassName, song.caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, windowWidth, windowHeight, nullptr, nullptr, instance, nullptr);
    if (playerWindow == nullptr) return 0;
    setCaption(playerWindow, song.caption);
    ShowWindow(playerWindow, showCommand);
    UpdateWindow(playerWindow);

    static SynthEngine engine(song.songImage, song.sampleImage);
    static DirectSoundRing ring(playerWindow);
    static Win32WorkerHost host(playerWindow);
    // On the heap: a static stream would be stored whole in the program's
    // data (its members start non-zero), a third of a megabyte of file.
    auto* stream = new AudioStream(engine, ring, host);
    // A failed start leaves a silent player; the window runs all the same.
    stream->startAudio();
    stream->resumeAudio();

    MSG message{};
    // GetMessageA gives 0 for WM_QUIT and -1 only for a bad argument.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    stream->stopAudio();
    stream->shutdownAudio();
    delete stream;
    return static_cast<int>(message.wParam);
}

}  // namespace
}  // namespace kettle

// The player takes no command-line arguments; any that are given are ignored.
KETTLE_ALIGN_STACK int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int showCommand = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    ExitProcess(static_cast<UINT>(kettle::runPlayer(GetModuleHandleA(nullptr), showCommand)));
}
