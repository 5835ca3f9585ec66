// The dialog's log pane as the user sees it: it keeps every line however long the log
// grows, the newest line in view; and the Open dialog's filter as the system reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "ui/win32/update_file_dialog.h"
#include "window_test_support.h"

namespace verdanthos::ui {
namespace {

using test::SimulatedWindow;

class LogPaneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window_.CreateAndWaitForStartUp()); }
    HWND Log() { return GetDlgItem(window_.dialog().GetSafeHwnd(), res::IDC_LOG); }

    // Lines the pane shows at once, from its height and its font's.
    int VisibleLines() {
        HWND log = Log();
        RECT rect{};
        SendMessageW(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
        HDC dc = GetDC(log);
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(log, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(log, dc);
        return metrics.tmHeight > 0 ? (rect.bottom - rect.top) / metrics.tmHeight : 0;
    }

    SimulatedWindow window_;
};

// Far past the edit control's default limit (32,767 characters): every line is kept, and
// the pane shows the end, however many lines came.
TEST_F(LogPaneTest, KeepsEveryLineAndFollowsTheEnd) {
    const LRESULT before = GetWindowTextLengthW(Log());
    const std::string line = "Downloading record of the update file, as long lines go\r\n";
    constexpr int kLines = 700;  // some 40,000 characters
    for (int i = 0; i < kLines; ++i) {
        window_.dialog().AppendLogText(line);
    }
    EXPECT_EQ(GetWindowTextLengthW(Log()) - before, static_cast<LRESULT>(kLines * line.size()));
    const LRESULT count = SendMessageW(Log(), EM_GETLINECOUNT, 0, 0);
    const LRESULT first = SendMessageW(Log(), EM_GETFIRSTVISIBLELINE, 0, 0);
    const int visible = VisibleLines();
    ASSERT_GT(visible, 0);
    EXPECT_GT(first, 0) << "scrolled at all";
    EXPECT_GE(first + visible, count) << "the newest line is in view";

    // The user clicked at the top and scrolled there: the next line still goes at the end,
    // and the pane follows it.
    SendMessageW(Log(), EM_SETSEL, 0, 0);
    SendMessageW(Log(), EM_LINESCROLL, 0, -count);
    ASSERT_EQ(SendMessageW(Log(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    window_.dialog().AppendLogText("The Target updates successfully!\r\n");
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Log())) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(Log(), text.data(), static_cast<int>(text.size()))));
    const std::wstring last = L"The Target updates successfully!\r\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_GE(SendMessageW(Log(), EM_GETFIRSTVISIBLELINE, 0, 0) + visible,
              SendMessageW(Log(), EM_GETLINECOUNT, 0, 0))
        << "the newest line is in view";
}

// The system reads the filter as pairs of a description and its pattern, each ended by a
// NUL, the list by one more: every '|' of the written form is such an end.
TEST(UpdateFileFilter, IsThePairsOfTheWrittenFormEndedByTwoNuls) {
    const std::wstring filter = UpdateFileFilter();
    std::vector<std::wstring> parts;
    std::size_t at = 0;
    while (at < filter.size() && filter[at] != L'\0') {
        const std::size_t end = filter.find(L'\0', at);
        ASSERT_NE(end, std::wstring::npos) << "a part not ended by NUL";
        parts.push_back(filter.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"Update File(*.led)", L"*.led"}));
    ASSERT_LT(at, filter.size());
    EXPECT_EQ(filter[at], L'\0') << "the list is ended by a second NUL";
    EXPECT_EQ(filter.find(L'|'), std::wstring::npos);
}

}  // namespace
}  // namespace verdanthos::ui
