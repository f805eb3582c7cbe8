// The dB window with its loss and frequency sliders: looks in local, the range from the
// instrument, which slider is active while the frequency is edited, the Frequency SET button,
// the double-click of the developer switch and the mode button.
#include "app/windows/Formapqmril.h"
#include "app/windows/Framemod.h"
#include "app/windows/Frmsldfq.h"

#include "SliderRig.h"
#include "Thumb.h"
#include "WindowRig.h"
#include "ui_Formapqmr.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace sliderlook;
using slidertest::Link;

// How long NextLine and Wire wait when a test expects nothing more on the link: an empty result
// after this wait counts as nothing sent.
constexpr auto kQuiet = 300ms;

// Each test gets a fresh link of kind kKindIL, a module taken from it and a shown dB window. The
// window's owner is a SwitchRecorder, so window-switch requests can be checked afterwards.
class DbWindowTest : public ::testing::Test {
protected:
    // The link is declared first, so it is built before the owner, the module and the window, and
    // it is destroyed after them.
    DbWindowTest() : link(kKindIL) {}

    void SetUp() override
    {
        // The fixture keeps only a raw pointer to the module and never deletes it.
        module = link.TakeModule();
        window = std::make_unique<TFormAppQmrIL>(&owner, module);
        // As the window switch does: the module gets its window once the window is made.
        module->SetForm(window.get());
        // Mouse events and the pixel positions checked below, such as the x and width of
        // ShapeRange, need a mapped window. The ASSERT ends the test if the window never appears.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Both pointers are children of the window, so they are valid only until TearDown resets
        // it.
        loss = window->FrameSliderIL;
        frequency = window->FrameSliderFrq;
    }

    void TearDown() override
    {
        // The window is destroyed while the link is still open; only then is the link closed.
        window.reset();
        link.Close();
    }

    // The press and the release go out as two events. As the tests show, each press-and-release
    // pair toggles Frequency SET.
    void PressSet() { QTest::mousePress(window->SpeedButtonSet, Qt::LeftButton); }
    void ReleaseSet() { QTest::mouseRelease(window->SpeedButtonSet, Qt::LeftButton); }
    // Tests poll this with qWaitFor and a one-second limit rather than reading it once.
    bool ModeEnabled() const { return window->Form().ButtonMode->isEnabled(); }

    // The looks of one slider by the table of the frequency editing.
    static void ExpectActive(TFrameSlider* f, QLabel* rangeMin, QLabel* rangeMax, bool active)
    {
        // The active slider gets a black shape and edit box, sky-blue labels, green range labels
        // and a visible range band, and it is enabled. The inactive slider is grey, with
        // face-coloured labels, and disabled. The edit font stays sky blue and the frame stays
        // face-coloured in both states.
        EXPECT_EQ(f->Shape1->BrushColour(), active ? kBlack : kGrey);
        EXPECT_EQ(f->Shape1->PenColour(), active ? kBlack : kGrey);
        EXPECT_EQ(Colour(f->EditNum), active ? kBlack : kGrey);
        EXPECT_EQ(FontColour(f->EditNum), kSkyBlue);
        EXPECT_EQ(Colour(f->LabelName), active ? kSkyBlue : kFace);
        EXPECT_EQ(Colour(f->LabelUnit), active ? kSkyBlue : kFace);
        EXPECT_EQ(Colour(f), kFace);
        EXPECT_EQ(f->isEnabled(), active);
        EXPECT_EQ(f->ShapeRange->isHidden(), !active);
        EXPECT_EQ(Colour(rangeMin), active ? kGreen : kFace);
        EXPECT_EQ(Colour(rangeMax), active ? kGreen : kFace);
    }

    Link link;
    // Records each switch request the window makes to its owner in changes, checked by the
    // Mode-button tests.
    slidertest::SwitchRecorder owner;
    KModuleQmr* module = nullptr;
    std::unique_ptr<TFormAppQmrIL> window;
    TFrameSlider* loss = nullptr;
    // The frequency slider has its own frame type, adding SetStepButtonDown and SpeedButtonUp to
    // the base frame.
    TFrameSliderFrq* frequency = nullptr;
};

TEST_F(DbWindowTest, LooksWhenShown)
{
    auto* caption = window->findChild<QLabel*>(QStringLiteral("LabelCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("QMR3400 - dB"));
    EXPECT_EQ(loss->LabelName->text(), QStringLiteral(" Insertion Loss"));
    EXPECT_EQ(loss->LabelUnit->text(), QStringLiteral("dB"));
    // The loss slider counts in tenths of a dB: 700 is shown later as "70.0".
    EXPECT_EQ(loss->TrackBar->minimum(), 0);
    EXPECT_EQ(loss->TrackBar->maximum(), 700);
    EXPECT_FALSE(loss->TrackBar->isEnabled());
    // The loss slider shows its limits in StaticTextMin2 and StaticTextMax2, while the frequency
    // slider uses StaticTextMin and StaticTextMax. This is why ExpectActive takes the two range
    // labels as arguments.
    EXPECT_TRUE(loss->StaticTextMin->isHidden());
    EXPECT_TRUE(loss->StaticTextMax->isHidden());
    EXPECT_FALSE(loss->StaticTextMin2->isHidden());
    EXPECT_FALSE(loss->StaticTextMax2->isHidden());
    EXPECT_TRUE(loss->SpeedButtonD4->isHidden());
    EXPECT_FALSE(frequency->SpeedButtonD4->isHidden());
    // The frequency counts in hundredths: 1234 is shown as "12.34".
    EXPECT_EQ(frequency->StaticTextMin->text(), QStringLiteral("0.10"));
    EXPECT_EQ(frequency->StaticTextMax->text(), QStringLiteral("40.00"));
    EXPECT_FALSE(frequency->isEnabled());
    EXPECT_EQ(Colour(frequency), kFace);
    EXPECT_EQ(window->SpeedButtonSet->text(), QStringLiteral("Frequency SET"));
    EXPECT_FALSE(window->SpeedButtonSet->isChecked());
    // Local: both sliders greyed.
    for (TFrameSlider* f : {loss, static_cast<TFrameSlider*>(frequency)}) {
        EXPECT_EQ(f->Shape1->BrushColour(), kGrey);
        EXPECT_EQ(Colour(f->EditNum), kGrey);
        // In local mode even the edit font is grey. This differs from the frequency-editing table,
        // where the font stays sky blue.
        EXPECT_EQ(FontColour(f->EditNum), kGrey);
        EXPECT_TRUE(f->ShapeRange->isHidden());
    }
    EXPECT_EQ(Colour(loss->StaticTextMin2), kFace);
    EXPECT_EQ(Colour(frequency->StaticTextMax), kFace);
}

TEST_F(DbWindowTest, RangeFromTheInstrumentLimitsTheLossSlider)
{
    // SetRange takes the maximum first and then the minimum.
    window->SetRange(300, 100);
    EXPECT_EQ(window->LossModel()->GetMaximum(), 300);
    EXPECT_EQ(window->LossModel()->GetMinimum(), 100);
    EXPECT_EQ(loss->StaticTextMax2->text(), QStringLiteral("30.0"));
    EXPECT_EQ(loss->StaticTextMin2->text(), QStringLiteral("10.0"));
    // These are pixel positions of the band. The full 0..700 range below gives x 76 and width 332,
    // so this 100..300 band lies inside that span.
    EXPECT_EQ(loss->ShapeRange->x(), 123);
    EXPECT_EQ(loss->ShapeRange->width(), 96);
    EXPECT_FALSE(loss->ShapeRange->isHidden());
    EXPECT_TRUE(loss->TrackBar->isEnabled());
    // A loss reported below the limits stops its thumb at them, until the next range takes it.
    window->ShowValue(30);
    // The thumb stops at 100, the new minimum, though the reported value was 30.
    EXPECT_EQ(loss->TrackBar->value(), 100);
    // Wider than the instrument can be: limited to 0..700.
    window->SetRange(800, -5);
    // After the range widens, the reported 30 comes back as "3.0" on both the text and the thumb.
    // The slider keeps the reported value, not the position it was stopped at.
    EXPECT_EQ(loss->EditNum->text(), QStringLiteral("3.0"));
    EXPECT_EQ(loss->TrackBar->value(), 30);
    EXPECT_EQ(window->LossModel()->GetValue(), 30);
    // 800 is cut to 700 and -5 is cut to 0.
    EXPECT_EQ(window->LossModel()->GetMaximum(), 700);
    EXPECT_EQ(window->LossModel()->GetMinimum(), 0);
    EXPECT_EQ(loss->StaticTextMax2->text(), QStringLiteral("70.0"));
    EXPECT_EQ(loss->StaticTextMin2->text(), QStringLiteral("0.0"));
    EXPECT_EQ(loss->ShapeRange->x(), 76);
    EXPECT_EQ(loss->ShapeRange->width(), 332);
}

TEST_F(DbWindowTest, FrequencyEditingSwapsTheActiveSlider)
{
    window->SetFrequencyEditing(true);
    ExpectActive(frequency, frequency->StaticTextMin, frequency->StaticTextMax, true);
    ExpectActive(loss, loss->StaticTextMin2, loss->StaticTextMax2, false);
    // Only the frame is disabled: the track bar stays enabled relative to it, so enabling the
    // frame again restores the thumb.
    EXPECT_TRUE(loss->TrackBar->isEnabledTo(loss));
    window->SetFrequencyEditing(false);
    ExpectActive(loss, loss->StaticTextMin2, loss->StaticTextMax2, true);
    ExpectActive(frequency, frequency->StaticTextMin, frequency->StaticTextMax, false);
}

TEST_F(DbWindowTest, FrequencySetTwiceHandsTheUnchangedFrequencyOnce)
{
    ASSERT_TRUE(link.Connect());
    window->ShowFrequency(1234);
    EXPECT_EQ(frequency->EditNum->text(), QStringLiteral("12.34"));
    PressSet();
    ReleaseSet();
    EXPECT_TRUE(window->SpeedButtonSet->isChecked());
    EXPECT_TRUE(frequency->isEnabled());
    EXPECT_FALSE(loss->isEnabled());
    // The first press only starts the editing; nothing goes out on the link.
    EXPECT_EQ(link.NextLine(kQuiet), "");
    PressSet();
    ReleaseSet();
    EXPECT_FALSE(window->SpeedButtonSet->isChecked());
    // Ending the editing sends the frequency's range command once, even though the frequency never
    // changed.
    EXPECT_EQ(link.NextLine(), KComDeviceQmr::RangeText(1234));
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

// Frequency SET by the mouse or by Space, or ended by the connect's range step: the button's
// state and the editing always agree.
class FrequencySetWays : public DbWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(FrequencySetWays, TheEditingFollowsTheButton)
{
    ASSERT_TRUE(link.Connect());
    // Case 2 presses Frequency SET while the connect's range command is being answered. It then
    // checks that the connect's end leaves the button up, the frequency disabled and the loss
    // enabled.
    if (GetParam() == 2) {
        ASSERT_TRUE(module->ToRemote());
        // The connect conversation is followed by RangeText(1000), the command appended here with
        // its reply. The callback runs for each command the module sends.
        auto conversation = slidertest::ConnectConversation(kKindIL, "126,1000");
        conversation.push_back({KComDeviceQmr::RangeText(1000), "0,700;" + slidertest::kNoError});
        EXPECT_EQ(link.Converse(conversation,
                                [&](const std::string& command) {
                                    if (command == KComDeviceQmr::RangeText(1000)) {
                                        PressSet();
                                        ReleaseSet();
                                    }
                                }),
                  "");
        // The button state is only checked once the module has gone back to fnIDLE, after the
        // whole connect.
        ASSERT_TRUE(QTest::qWaitFor([&] { return module->GetFunctionState() == fnIDLE; }, 5000));
        EXPECT_FALSE(window->SpeedButtonSet->isChecked());
        EXPECT_FALSE(frequency->isEnabled());
        EXPECT_TRUE(loss->isEnabled());
        return;
    }
    window->ShowFrequency(1234);
    // The first pass presses the button down; the second lets it up again.
    for (const bool down : {true, false}) {
        if (GetParam() == 1) {
            window->SpeedButtonSet->setFocus();
            QTest::keyClick(window->SpeedButtonSet, Qt::Key_Space);
        } else {
            PressSet();
            ReleaseSet();
        }
        EXPECT_EQ(window->SpeedButtonSet->isChecked(), down);
        EXPECT_EQ(frequency->isEnabled(), down);
        EXPECT_EQ(loss->isEnabled(), !down);
        // A press down should send nothing, so the test waits only kQuiet. Letting the button up
        // should send the range command, so the test waits up to two seconds for it.
        EXPECT_EQ(link.NextLine(down ? kQuiet : 2000ms), down ? "" : KComDeviceQmr::RangeText(1234));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FrequencySetWays, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(info.param == 0 ? "mouse" : info.param == 1 ? "Space" : "connectEnds");
});

TEST_F(DbWindowTest, EnterInTheFrequencyEndsTheEditingAndSendsOnce)
{
    ASSERT_TRUE(link.Connect());
    window->ShowFrequency(1000);
    PressSet();
    ReleaseSet();
    // Moving the thumb and the step buttons while editing send nothing.
    frequency->SetStepButtonDown(2);
    frequency->TrackBar->setSliderPosition(2345);
    QTest::mouseClick(frequency->SpeedButtonUp, Qt::LeftButton);
    EXPECT_EQ(window->FrequencyModel()->GetValue(), 2400);
    EXPECT_EQ(link.NextLine(kQuiet), "");
    frequency->EditNum->setFocus();
    frequency->EditNum->clear();
    QTest::keyClicks(frequency->EditNum, "12.3");
    // "12.3" becomes 1230 hundredths. Return both ends the editing and sends the range once, as
    // the checks below show.
    QTest::keyClick(frequency->EditNum, Qt::Key_Return);
    EXPECT_EQ(window->FrequencyModel()->GetValue(), 1230);
    EXPECT_FALSE(window->SpeedButtonSet->isChecked());
    EXPECT_FALSE(frequency->isEnabled());
    EXPECT_TRUE(loss->isEnabled());
    EXPECT_EQ(link.NextLine(), KComDeviceQmr::RangeText(1230));
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

TEST_F(DbWindowTest, ModeButtonIsOffWhileFrequencySetIsDown)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    PressSet();
    ReleaseSet();
    // Each toggle of Frequency SET turns the Mode button off or back on; both waits use a
    // one-second limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ModeEnabled(); }, 1000));
    PressSet();
    ReleaseSet();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
}

TEST_F(DbWindowTest, DoubleClickActsOnlyWithTheDeveloperSwitch)
{
    // This point is in the window itself, not on a child, so the double-click reaches the window's
    // handler.
    const QPoint empty(400, 100);
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(window->SpeedButtonSet->isChecked());
    EXPECT_FALSE(frequency->isEnabled());
    // "/A" shows the developer buttons; then the double-click toggles the editing.
    window->Form().ButtonBusyChk->setVisible(true);
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_TRUE(window->SpeedButtonSet->isChecked());
    EXPECT_TRUE(frequency->isEnabled());
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(window->SpeedButtonSet->isChecked());
    EXPECT_FALSE(frequency->isEnabled());
}

TEST_F(DbWindowTest, ModeButtonWithTheLinkClosedSwitchesToThePercentWindow)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    QTest::mouseClick(window->Form().ButtonMode, Qt::LeftButton);
    // With no open link, the Mode button asks the owner for a switch at once and records exactly
    // one change.
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0], std::make_pair(1, 0));
    EXPECT_TRUE(window->IsSwitching());
}

TEST_F(DbWindowTest, ModeButtonWithTheLinkOpenAsksForPercentMode)
{
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    QTest::mouseClick(window->Form().ButtonMode, Qt::LeftButton);
    // With the link open, the button sends the mode command instead of switching. The loss slider
    // is disabled while the reply is awaited, and no switch is recorded yet.
    EXPECT_EQ(link.NextLine(), ":ISI:MODE P;*OPC?");
    EXPECT_FALSE(loss->isEnabled());
    EXPECT_TRUE(owner.changes.empty());
}

// A new frequency's loss is a report of the instrument, not a gesture: the module shows it
// limited to the new range and sends it again. Loss keys made while the range reply was awaited
// stay shown and go out after that resend, limited to the new range, unless the instrument
// holds that value then. A refused resend leaves the slider comparing with the loss kept.
struct NewFrequencyCase {
    // Used both by PrintTo and by the test-name generator of the instantiation.
    const char* name;
    bool resent;           // the gate lets the module's own resend of the loss go
    int16_t rangeMax;      // of the new range, from 0
    std::vector<int> wire; // the losses that go out after the range reply
};

// Lets gtest print a failing case by its name.
void PrintTo(const NewFrequencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewFrequencyLoss : public DbWindowTest, public ::testing::WithParamInterface<NewFrequencyCase> {
protected:
    // Polls the module's function state until it is fnIDLE, or for ms milliseconds.
    bool Idle(int ms = 3000)
    {
        return QTest::qWaitFor([&] { return module->GetFunctionState() == fnIDLE; }, ms);
    }
};

TEST_P(NewFrequencyLoss, KeysDuringTheRangeReplyGoOutAfterTheResentLoss)
{
    const NewFrequencyCase& c = GetParam();
    ASSERT_TRUE(link.Connect());
    // The range starts at 0..700, so the loss of 200 entered below is inside it.
    window->SetRange(700, 0);
    ASSERT_TRUE(module->SetFrequency(501));
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::RangeText(501));
    link.OpenGate();
    ASSERT_TRUE(link.Reply("0,700;" + slidertest::kNoError));
    // After the range reply the module resends the loss, 0 at the new frequency. Each OpenGate
    // comes before a line that the test expects the module to send.
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::ILText(0, 501));
    ASSERT_TRUE(Idle());
    link.OpenGate();
    loss->EditNum->setText(QStringLiteral("20.0"));
    QTest::keyClick(loss->EditNum, Qt::Key_Return);
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::ILText(200, 501));
    // The frequency edit starts at 501, so ending the editing below resends an unchanged
    // frequency.
    window->ShowFrequency(501);
    link.OpenGate();

    // Frequency SET twice: the end of the editing sends the frequency again.
    PressSet();
    ReleaseSet();
    PressSet();
    ReleaseSet();
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::RangeText(501));
    // Three Right keys move the thumb from 200 to 203. This value is held as pending, not sent,
    // because the range reply is still awaited.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(loss->TrackBar, Qt::Key_Right);
    }
    ASSERT_EQ(loss->GetPending(), 203);
    // The gate is opened for the module's resend only in the cases where resent is true.
    if (c.resent) {
        link.OpenGate();
    }
    ASSERT_TRUE(link.Reply("0," + std::to_string(c.rangeMax) + ";" + slidertest::kNoError));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(loss->GetLastApplied(), 200) << "the loss that the instrument holds";
    if (c.rangeMax >= 203) {
        EXPECT_EQ(loss->EditNum->text(), QStringLiteral("20.3")) << "the waiting value stays shown";
    }
    const std::vector<std::string> wire = link.Wire(kQuiet);
    std::vector<std::string> expected;
    for (int v : c.wire) {
        expected.push_back(KComDeviceQmr::ILText(static_cast<int16_t>(v), 501));
    }
    EXPECT_EQ(wire, expected);
    // The slider should end at the last loss sent, or at 200 if nothing went out.
    const int16_t ends = static_cast<int16_t>(c.wire.empty() ? 200 : c.wire.back());
    // A pending value of -1 means no loss is left waiting.
    EXPECT_EQ(loss->GetPending(), -1);
    EXPECT_EQ(loss->GetLastApplied(), ends);
    EXPECT_EQ(loss->EditNum->text(), window->LossModel()->ValueToText(ends));
    EXPECT_EQ(loss->TrackBar->value(), ends);
}

// Case resent: 200 is resent, then 203. Case refused: only 203. Case resentThenLimited: 203 is cut
// to 202 after the resend of 200. Case limitedToTheResentLoss: 203 is cut to 200, which the
// instrument already holds, so only the resend goes out.
INSTANTIATE_TEST_SUITE_P(Sends, NewFrequencyLoss,
                         ::testing::Values(NewFrequencyCase{"resent", true, 700, {200, 203}},
                                           NewFrequencyCase{"refused", false, 700, {203}},
                                           NewFrequencyCase{"resentThenLimited", true, 202, {200, 202}},
                                           NewFrequencyCase{"limitedToTheResentLoss", true, 200, {200}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The button held on the loss thumb while a new frequency narrows the range: the module's
// resend of the loss, limited to the new range, is what the instrument holds, and the release
// sends the drag's value limited to that range, which the instrument has already: nothing more.
struct HeldThumbCase {
    const char* name;
    bool keys; // three Right keys with the button held, else a move of the mouse
};

void PrintTo(const HeldThumbCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldThumbAcrossNewRange : public DbWindowTest, public ::testing::WithParamInterface<HeldThumbCase> {};

TEST_P(HeldThumbAcrossNewRange, ReleaseSendsNothingBeyondTheNewRange)
{
    ASSERT_TRUE(link.Connect());
    // The loss is set to 500 in a 0..600 range, so the later 0..300 reply must cut it.
    window->SetRange(600, 0);
    window->ShowFrequency(1000);
    ASSERT_TRUE(module->SetFrequency(1000));
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::RangeText(1000));
    link.OpenGate();
    ASSERT_TRUE(link.Reply("0,600;" + slidertest::kNoError));
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::ILText(0, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return module->GetFunctionState() == fnIDLE; }, 3000));
    link.OpenGate();
    loss->EditNum->setText(QStringLiteral("50.0"));
    QTest::keyClick(loss->EditNum, Qt::Key_Return);
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::ILText(500, 1000));

    link.OpenGate();
    PressSet();
    ReleaseSet();
    // Return in the frequency edit ends the editing and sends the range for 40.00, that is 4000
    // hundredths.
    frequency->EditNum->setText(QStringLiteral("40"));
    QTest::keyClick(frequency->EditNum, Qt::Key_Return);
    ASSERT_EQ(link.NextLine(), KComDeviceQmr::RangeText(4000));
    QSlider* track = loss->TrackBar;
    const QPoint from = slidertest::ThumbCentre(track);
    // The left button is pressed on the thumb's centre and held until the release at the end.
    QTest::mousePress(track, Qt::LeftButton, Qt::NoModifier, from);
    QPoint at = from;
    if (GetParam().keys) {
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(track, Qt::Key_Right);
        }
    } else {
        at += QPoint(8, 0);
        // The move is sent as a QMouseEvent carrying the held left button, so the slider treats it
        // as a drag.
        QMouseEvent move(QEvent::MouseMove, at, track->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(track, &move);
    }
    // Either gesture moves the value above 500, and it waits as pending while the range reply is
    // awaited.
    ASSERT_GT(loss->GetPending(), 500) << "the drag's value waits for the range reply";
    link.OpenGate();
    ASSERT_TRUE(link.Reply("0,300;" + slidertest::kNoError));
    // The reply narrows the range to 0..300, and the module resends the loss as 300.
    EXPECT_EQ(link.NextLine(), KComDeviceQmr::ILText(300, 4000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return module->GetFunctionState() == fnIDLE; }, 3000));
    // Held past the busy window: the release finds the module free.
    link.OpenGate();
    QTest::mouseRelease(track, Qt::LeftButton, Qt::NoModifier, at);
    // The drag's value, cut to 300, equals what the instrument already holds, so the release adds
    // nothing to the link.
    EXPECT_EQ(link.Wire(kQuiet), std::vector<std::string>{});
    EXPECT_EQ(loss->GetLastApplied(), 300);
    EXPECT_EQ(loss->EditNum->text().toStdString(), "30.0");
    EXPECT_EQ(track->value(), 300);
}

INSTANTIATE_TEST_SUITE_P(Gestures, HeldThumbAcrossNewRange,
                         ::testing::Values(HeldThumbCase{"move", false}, HeldThumbCase{"keys", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The connect reads the loss: a value entered while that read was awaited stays shown over the
// report and goes out once the connect is over.
TEST_F(DbWindowTest, EnterDuringTheConnectsLossReadGoesOutAfterTheConnect)
{
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(module->ToRemote());
    auto conversation = slidertest::ConnectConversation(kKindIL, "126,1000");
    conversation.push_back({KComDeviceQmr::RangeText(1000), "0,700;" + slidertest::kNoError});
    const std::string unexpected = link.Converse(conversation, [&](const std::string& command) {
        // The value is entered at the moment the connect asks for the loss, so the entry lands
        // while that read is awaited.
        if (command == ":ISI:IL?") {
            loss->EditNum->setText(QStringLiteral("12.9"));
            QTest::keyClick(loss->EditNum, Qt::Key_Return);
        }
    });
    EXPECT_EQ(unexpected, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return module->GetFunctionState() == fnIDLE; }, 5000));
    // The connect's report of 126 is what the slider records as applied. The entered 12.9 stays in
    // the edit box.
    EXPECT_EQ(loss->GetLastApplied(), 126);
    EXPECT_EQ(loss->EditNum->text(), QStringLiteral("12.9"));
    link.OpenGate();
    // The 12.9 entered goes out as 129 at the frequency of 1000, only after the connect is over.
    EXPECT_EQ(link.NextLine(), KComDeviceQmr::ILText(129, 1000));
    link.OpenGate();
    EXPECT_EQ(link.NextLine(kQuiet), "");
    EXPECT_EQ(loss->GetLastApplied(), 129);
}

TEST_F(DbWindowTest, LossReadIsShownWithoutSending)
{
    ASSERT_TRUE(link.Connect());
    window->SetRange(700, 0);
    // A read of 755 is above the 700 maximum. The text shows the raw 75.5, while the model and the
    // thumb stop at 700, and nothing is sent.
    module->ShowIL(755);
    EXPECT_EQ(loss->EditNum->text(), QStringLiteral("75.5"));
    EXPECT_EQ(window->LossModel()->GetValue(), 700);
    EXPECT_EQ(loss->TrackBar->value(), 700);
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

} // namespace
