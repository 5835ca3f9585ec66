verdanthos_test(hidraw_test SOURCES link/hidraw_test.cpp LIBS verdanthos_hidraw)
