#include "ui/wx/my_usb_hid_test_app.h"

wxIMPLEMENT_APP(verdanthos::ui::CMyUsbHidTestApp);
