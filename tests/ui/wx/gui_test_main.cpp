// GoogleTest on the real window thread: gtest takes its flags first (wx refuses unknown
// ones), then wx starts on the X display. No display: the suite reports itself skipped.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/wx/my_usb_hid_test_app.h"

namespace {

constexpr int kSkipped = 77;

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    // A wx assertion would otherwise open a modal box and hang the run.
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func.utf8_string() << ": "
                                          << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "GUI tests skipped: DISPLAY is not set (run under xvfb-run -a)\n");
        return kSkipped;
    }
    wxApp::SetInstance(new verdanthos::ui::CMyUsbHidTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "GUI tests skipped: wx could not start on DISPLAY=%s\n", display);
        return kSkipped;
    }
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxSetAssertHandler(FailOnAssert);
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    } else {
        std::fprintf(stderr, "the application refused to start\n");
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
