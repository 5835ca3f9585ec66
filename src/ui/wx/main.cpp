#include "ui/wx/my_usb_hid_test_app.h"

int main(int argc, char** argv) {
    return verdanthos::ui::RunWindowProgram(argc, argv);
}
