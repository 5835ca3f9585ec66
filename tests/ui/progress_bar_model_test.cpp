#include "ui/progress_bar_model.h"

#include <gtest/gtest.h>

namespace verdanthos::ui {
namespace {

TEST(ProgressBarModel, FilledWidthAndPercentFollowThePositionWithinTheRange) {
    struct Case {
        int lower, upper, position, clientWidth;
        int filled, percent;
    };
    const Case cases[] = {
        {0, 100, 0, 200, 0, 0},
        {0, 100, 50, 200, 100, 50},
        {0, 100, 100, 200, 200, 100},
        {0, 100, 150, 200, 200, 100},  // past the end draws as the end
        {0, 100, -5, 200, 0, 0},       // before the start draws as the start
        {10, 20, 15, 101, 50, 50},     // 50.5 pixels truncate
        {0, 3, 1, 100, 33, 33},
        {0, 3, 2, 100, 66, 66},
        {5, 5, 5, 100, 0, 0},   // empty range
        {10, 0, 5, 100, 0, 0},  // reversed range is empty too
        {-100, 100, 0, 64, 32, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lower << ".." << c.upper << " at " << c.position);
        ProgressBarModel model;
        model.SetRange(c.lower, c.upper);
        bool repaint = false;
        model.MoveTo(c.position, c.clientWidth, repaint);
        EXPECT_EQ(model.FilledWidth(c.clientWidth), c.filled);
        EXPECT_EQ(model.Percent(), c.percent);
        EXPECT_EQ(model.Position(), c.position) << "stored as given";
    }
}

// Only a change of the filled width repaints; a resize makes the next move repaint.
TEST(ProgressBarModel, RepaintsWhenTheFilledWidthChangesOrAfterAResize) {
    ProgressBarModel model;
    model.SetRange(0, 1000);
    struct Step {
        int position;
        bool resizeFirst;
        bool repaint;
        int previous;
    };
    const Step steps[] = {
        {0, false, true, 0},                             // nothing painted yet
        {1, false, false, 0},                            // 0.2 pixels: still 0
        {5, false, true, 1},                             // 1 pixel
        {5, false, false, 5},       {5, true, true, 5},  // resized
        {2000, false, true, 5},  // past the end: full width, stored as given
        {3000, false, false, 2000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        if (step.resizeFirst) {
            model.Resized();
        }
        bool repaint = !step.repaint;
        EXPECT_EQ(model.MoveTo(step.position, 200, repaint), step.previous);
        EXPECT_EQ(repaint, step.repaint);
    }
    EXPECT_EQ(model.Position(), 3000);
}

TEST(ProgressBarModel, ALabelIsDrawnWhenShownAndThereIsSomethingToSay) {
    struct Case {
        bool shown, labelEmpty, emptyRange, draws;
    };
    const Case cases[] = {
        {true, true, false, true},   // the percentage
        {true, false, false, true},  // the text set
        {true, false, true, true},   // a text over an empty range
        {true, true, true, false},   // a percentage of nothing
        {false, false, false, false}, {false, true, false, false},
    };
    for (const Case& c : cases) {
        ProgressBarModel model;
        model.SetRange(0, c.emptyRange ? 0 : 100);
        EXPECT_EQ(model.ShowLabel(c.shown), !c.shown) << "changed from the initial true";
        EXPECT_FALSE(model.ShowLabel(c.shown));
        EXPECT_EQ(model.DrawsLabel(c.labelEmpty), c.draws)
            << c.shown << c.labelEmpty << c.emptyRange;
    }
}

TEST(ProgressBarModel, StartsAsTheBarAlwaysHas) {
    const ProgressBarModel model;
    EXPECT_EQ(model.Position(), 0);
    EXPECT_EQ(model.Step(), 1);
    EXPECT_EQ(model.Lower(), 0);
    EXPECT_EQ(model.Upper(), 100);
    EXPECT_TRUE(model.LabelVisible());
}

}  // namespace
}  // namespace verdanthos::ui
