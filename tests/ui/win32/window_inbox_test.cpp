// The window inbox on a real (message-only) window: an item that runs a message loop of its
// own, as a message box does, must not let the items behind it run inside that loop.
#include "ui/win32/window_inbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ui::WindowInbox;

WindowInbox* g_inbox = nullptr;
int g_wakes = 0;  // wake-ups the window procedure handed on

LRESULT CALLBACK InboxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WindowInbox::kWakeMessage) {
        ++g_wakes;
        g_inbox->OnWake();
        return 0;
    }
    if (message == WM_TIMER && wParam == WindowInbox::kResumeTimer) {
        g_inbox->OnResumeTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatches this thread's messages until done() holds; false when the deadline passed.
template <typename Done>
bool PumpUntil(Done done, std::chrono::seconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    return true;
}

class WindowInboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = InboxWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VerdanthosInboxTest";
        RegisterClassExW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        g_inbox = &inbox_;
        g_wakes = 0;
        inbox_.Attach(window_);
    }
    void TearDown() override {
        inbox_.Detach();
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        g_inbox = nullptr;
    }

    HWND window_ = nullptr;
    WindowInbox inbox_;
    std::vector<std::string> ran_;
};

TEST_F(WindowInboxTest, ItemsPostedDuringAnItemsOwnMessageLoopRunAfterIt) {
    for (const bool fromOtherThread : {true, false}) {
        SCOPED_TRACE(fromOtherThread ? "posted from another thread" : "posted by the item");
        ran_.clear();
        inbox_.Post([this, fromOtherThread] {
            ran_.push_back("box opens");
            const int wakes = g_wakes;
            if (fromOtherThread) {
                std::thread([this] {
                    inbox_.Post([this] { ran_.push_back("next line"); });
                }).join();
            } else {
                inbox_.Post([this] { ran_.push_back("next line"); });
            }
            // The box's own loop, until it has handled the wake-up for the new item.
            EXPECT_TRUE(PumpUntil([&] { return g_wakes > wakes; }));
            ran_.push_back("box closes");
        });
        ASSERT_TRUE(PumpUntil([&] { return ran_.size() == 3; })) << ran_.size();
        EXPECT_EQ(ran_, (std::vector<std::string>{"box opens", "box closes", "next line"}));
    }
}

}  // namespace
}  // namespace verdanthos
