/*
 * Calls KeepStandardStreamsOpen first; the window program's result becomes the exit status.
 */
#include "platform/platform.h"
#include "ui/wx/my_usb_hid_test_app.h"

int main(int argc, char** argv) {
    verdanthos::platform::KeepStandardStreamsOpen();
    return verdanthos::ui::RunWindowProgram(argc, argv);
}
