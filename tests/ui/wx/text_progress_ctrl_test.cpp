// The self-painted progress bar: its pixels rendered off screen, its repaints on screen,
// and its label as the window text.
#include "ui/wx/text_progress_ctrl.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/settings.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "gui_test_support.h"

namespace verdanthos::ui {
namespace {

using test::PumpUntil;
using test::Render;
using namespace std::chrono_literals;

const wxColour kBar(0, 0, 200);
const wxColour kBackground(255, 255, 255);
const wxColour kLabelOnBar(255, 255, 0);
const wxColour kLabelOnBackground(200, 0, 0);

wxColour PixelAt(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool Near(const wxColour& a, const wxColour& b) {
    return std::abs(a.Red() - b.Red()) <= 24 && std::abs(a.Green() - b.Green()) <= 24 &&
           std::abs(a.Blue() - b.Blue()) <= 24;
}

// Pixels of the image within [x0, x1) near the colour.
int CountNear(const wxImage& image, int x0, int x1, const wxColour& colour) {
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = x0; x < x1; ++x) {
            count += Near(PixelAt(image, x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

bool SameImage(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(),
                       static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// A dialog holding one bar with the test colours and a client area of known size. A
// second child keeps the dialog from stretching its only child over the client area.
class ProgressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = new wxDialog(nullptr, wxID_ANY, "progress");
        new wxWindow(host_, wxID_ANY, wxPoint(0, 100), wxSize(4, 4));
        bar_ = new CTextProgressCtrl;
        bar_->Create(host_, 1024, wxPoint(0, 0), wxSize(200, 24), wxBORDER_NONE);
        bar_->SetBarColour(kBar);
        bar_->SetBgColour(kBackground);
        bar_->SetLabelOnBarColour(kLabelOnBar);
        bar_->SetLabelOnBgColour(kLabelOnBackground);
    }
    void TearDown() override { host_->Destroy(); }

    void SetClientWidth(int width) { bar_->SetClientSize(width, 24); }
    // Shown, mapped and painted at least once, with nothing left to paint.
    void ShowAndSettle() {
        host_->Show();
        ASSERT_TRUE(PumpUntil([&] { return bar_->IsShownOnScreen() && bar_->PaintCount() > 0; }));
        ASSERT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }));
    }

    wxDialog* host_ = nullptr;
    CTextProgressCtrl* bar_ = nullptr;
};

TEST_F(ProgressCtrlTest, StartsAsConstructedWithSystemColours) {
    CTextProgressCtrl fresh;
    EXPECT_EQ(fresh.SetPos(5), -1);  // no window yet
    EXPECT_EQ(fresh.GetBarColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    EXPECT_EQ(fresh.GetBgColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    EXPECT_EQ(fresh.GetLabelOnBgColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    EXPECT_EQ(fresh.GetLabelOnBarColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    int lower = -1;
    int upper = -1;
    fresh.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(fresh.GetStep(), 1);
    EXPECT_TRUE(fresh.GetLabel().empty());
    // The layout's text names the window; the label still starts empty.
    EXPECT_EQ(bar_->GetName(), "progress");
    CTextProgressCtrl named;
    named.Create(host_, wxID_ANY, wxDefaultPosition, wxSize(50, 10), wxBORDER_NONE, "Progress1");
    EXPECT_EQ(named.GetName(), "Progress1");
    EXPECT_TRUE(named.GetLabel().empty());
}

struct FillCase {
    const char* name;
    int lower, upper, position, clientWidth;
    int filled;                             // pixels
    std::optional<const char*> percentage;  // what an empty label shows; none: no label
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class FillTest : public ProgressCtrlTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, FillsItsShareAndShowsThePercentage) {
    const FillCase& c = GetParam();
    SetClientWidth(c.clientWidth);
    bar_->SetRange(c.lower, c.upper);
    bar_->SetPos(c.position);
    EXPECT_EQ(bar_->GetPos(), c.position);  // stored as given, never clamped

    const wxImage image = Render(*bar_);
    ASSERT_EQ(image.GetWidth(), c.clientWidth);
    // The top row lies above the label.
    for (int x = 0; x < c.clientWidth; ++x) {
        ASSERT_EQ(PixelAt(image, x, 0), x < c.filled ? kBar : kBackground) << "x=" << x;
    }

    // An empty label draws exactly what that percentage set as the label draws.
    CTextProgressCtrl& reference = *new CTextProgressCtrl;
    reference.Create(host_, wxID_ANY, wxPoint(0, 30), bar_->GetSize(), wxBORDER_NONE);
    reference.SetBarColour(kBar);
    reference.SetBgColour(kBackground);
    reference.SetLabelOnBarColour(kLabelOnBar);
    reference.SetLabelOnBgColour(kLabelOnBackground);
    reference.SetRange(c.lower, c.upper);
    reference.SetPos(c.position);
    if (c.percentage) {
        reference.SetLabel(*c.percentage);
    } else {
        reference.ShowLabel(false);
    }
    EXPECT_TRUE(SameImage(image, Render(reference)));
    if (c.percentage) {
        EXPECT_FALSE(SameImage(image,
                               [&] {
                                   bar_->ShowLabel(false);
                                   return Render(*bar_);
                               }()))
            << "the label is drawn";
    }
    reference.Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillTest,
    ::testing::Values(FillCase{"half_of_200", 0, 100, 50, 200, 100, "50%"},
                      FillCase{"third_of_100", 0, 100, 33, 100, 33, "33%"},
                      FillCase{"offset_range", 10, 20, 15, 80, 40, "50%"},
                      FillCase{"start", 0, 100, 0, 120, 0, "0%"},
                      FillCase{"end", 0, 100, 100, 120, 120, "100%"},
                      FillCase{"above_range_draws_full", 0, 100, 150, 100, 100, "100%"},
                      FillCase{"below_range_draws_empty", 0, 100, -20, 100, 0, "0%"},
                      FillCase{"empty_range_draws_empty", 50, 50, 10, 100, 0, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProgressCtrlTest, LabelChangesColourWhereItCrossesTheBoundary) {
    bar_->SetLabel("MMMMMMMMMMMMMMMM");
    bar_->SetPos(50);
    const wxImage image = Render(*bar_);
    // The boundary is at x = 100; the label straddles it.
    EXPECT_GT(CountNear(image, 0, 100, kLabelOnBar), 0);
    EXPECT_EQ(CountNear(image, 0, 100, kLabelOnBackground), 0);
    EXPECT_GT(CountNear(image, 100, 200, kLabelOnBackground), 0);
    EXPECT_EQ(CountNear(image, 100, 200, kLabelOnBar), 0);

    bar_->ShowLabel(false);
    const wxImage bare = Render(*bar_);
    EXPECT_EQ(CountNear(bare, 0, 200, kLabelOnBar) + CountNear(bare, 0, 200, kLabelOnBackground),
              0);
}

TEST_F(ProgressCtrlTest, RepaintsAtOnceAndOnlyWhenTheFilledWidthChanges) {
    SetClientWidth(100);
    bar_->SetRange(0, 1000);
    ShowAndSettle();
    // Each step: position, then whether SetPos repaints before it returns.
    const struct {
        int position;
        bool repaints;
    } steps[] = {{100, true},  {101, false}, {109, false}, {110, true},
                 {110, false}, {250, true},  {2000, true}, {1500, false}};
    for (const auto& step : steps) {
        const unsigned before = bar_->PaintCount();
        bar_->SetPos(step.position);
        EXPECT_EQ(bar_->PaintCount() - before, step.repaints ? 1u : 0u)
            << "position " << step.position;
    }

    // A new size forgets the width: the same position repaints.
    SetClientWidth(60);
    ASSERT_TRUE(PumpUntil([&] { return bar_->GetClientSize().x == 60; }));
    ASSERT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }));
    const unsigned before = bar_->PaintCount();
    bar_->SetPos(1500);
    EXPECT_EQ(bar_->PaintCount() - before, 1u);
}

TEST_F(ProgressCtrlTest, WindowTextSetsTheLabelAndRepaints) {
    ShowAndSettle();
    const struct {
        const char* text;  // null: a null text
        const char* label;
        bool repaints;
    } steps[] = {{"Busy", "Busy", true},
                 {"busy", "busy", true},
                 {nullptr, "", true},
                 {nullptr, "", false},
                 {"", "", false}};
    for (const auto& step : steps) {
        const unsigned before = bar_->PaintCount();
        EXPECT_TRUE(bar_->SetWindowText(step.text));
        EXPECT_EQ(bar_->GetLabel(), step.label);
        if (step.repaints) {
            EXPECT_TRUE(PumpUntil([&] { return bar_->PaintCount() > before; }, 5s))
                << (step.text ? step.text : "(null)");
        }
    }
}

TEST(ProgressCtrlWindowText, CopiesTheLabelCounted) {
    const struct {
        const char* label;
        int count;
        int result;
        std::string bytes;  // the buffer's first count bytes afterwards
    } cases[] = {
        {"50%", 6, 3, std::string("50%\0\0\0", 6)},  // shorter: padded with zeros
        {"50%", 3, 3, "50%"},                        // as long: no terminator
        {"100%", 2, 2, "10"},                        // longer: cut
        {"进度", 4, 4, std::string("进\0", 4)},      // a cut character becomes zeros
        {"进度", 6, 6, "进度"},
        {"", 2, 0, std::string("\0\0", 2)},
    };
    wxDialog* host = new wxDialog(nullptr, wxID_ANY, "text");
    CTextProgressCtrl bar;
    bar.Create(host, wxID_ANY, wxDefaultPosition, wxSize(50, 10));
    for (const auto& c : cases) {
        bar.SetLabel(wxString::FromUTF8(c.label));
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(bar.GetWindowText(buffer, c.count), c.result) << c.label << "/" << c.count;
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.count)), c.bytes)
            << c.label << "/" << c.count;
        EXPECT_EQ(buffer[c.count], 'Z') << "nothing written past the count";
    }
    EXPECT_EQ(bar.GetWindowText(nullptr, 8), 0);
    host->Destroy();  // deleted later; the bar leaves it when it goes out of scope
}

}  // namespace
}  // namespace verdanthos::ui
