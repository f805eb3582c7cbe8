// The percent window with its level slider: its looks in local and remote, the level shown
// without sending, the mode button, and values dropped when the instrument goes local.
#include "app/windows/Formapqmrpp.h"
#include "app/windows/Framemod.h"
#include "app/windows/Frmsldpp.h"

#include "SliderRig.h"
#include "WindowRig.h"
#include "ui_Formapqmr.h"

#include <QLabel>
#include <QLineEdit>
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

// How long the tests listen on the link before taking silence as the answer: an empty line from
// NextLine within this time means nothing went out.
constexpr auto kQuiet = 300ms;

// Each test gets a percent window built over the module taken from the link, with the link itself
// left closed until a test connects it.
class PercentWindowTest : public ::testing::Test {
protected:
    PercentWindowTest() : link(kKindPP) {}

    void SetUp() override
    {
        module = link.TakeModule();
        // The switch recorder stands in as the window's owner, so a mode or settings switch is
        // recorded in its changes rather than showing another window.
        window = std::make_unique<TFormAppQmrPp>(&owner, module);
        // As the window switch does: the module gets its window once the window is made.
        module->SetForm(window.get());
        window->show();
        // Key and mouse clicks only reach a window once it is exposed; the ASSERT ends SetUp, and
        // so the test, if it never is.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        frame = window->FrameSliderPp;
    }

    void TearDown() override
    {
        // The window is destroyed while the link still exists, and only then is the link closed.
        window.reset();
        link.Close();
    }

    bool ModeEnabled() const { return window->Form().ButtonMode->isEnabled(); }

    // A level goes out, and the next waits behind the device's busy state with its retry armed.
    void LeaveALevelWaiting()
    {
        ASSERT_TRUE(link.Connect());
        window->EnableSlider(true);
        // Setting the model to 0 and syncing the thumb gives known numbers: Right moves the thumb
        // to 1, so level 1 goes out.
        frame->ShowModelValue(0);
        frame->SyncTrack();
        QTest::keyClick(frame->TrackBar, Qt::Key_Right);
        EXPECT_EQ(link.NextLine(), KComDeviceQmr::LevelText(1));
        // PageUp adds the page step of 10, giving 11, which cannot go out during the busy window
        // after the first send: it stays pending and the busy timer is armed for the retry.
        QTest::keyClick(frame->TrackBar, Qt::Key_PageUp);
        EXPECT_EQ(frame->GetPending(), 11);
        EXPECT_TRUE(frame->TimerBusy->isActive());
    }

    Link link;
    // Records each window switch the window asks for, and can run a callback (onChange) in the
    // middle of one.
    slidertest::SwitchRecorder owner;
    KModuleQmr* module = nullptr;
    std::unique_ptr<TFormAppQmrPp> window;
    TFrameSliderPp* frame = nullptr;
};

TEST_F(PercentWindowTest, LooksWhenShown)
{
    auto* caption = window->findChild<QLabel*>(QStringLiteral("LabelCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("QMR3400 - %"));
    EXPECT_EQ(frame->LabelName->text(), QStringLiteral("  Dynamic Range"));
    EXPECT_EQ(frame->LabelUnit->text(), QStringLiteral("%"));
    // The unit label's exact place in the frame, in pixels.
    EXPECT_EQ(frame->LabelUnit->geometry(), QRect(689, 3, 24, 32));
    EXPECT_EQ(frame->TrackBar->pageStep(), 10);
    EXPECT_FALSE(frame->TrackBar->isHidden());
    EXPECT_FALSE(frame->TrackBar->isEnabled());
    EXPECT_EQ(frame->StaticTextMin->text(), QStringLiteral("0.0"));
    EXPECT_EQ(frame->StaticTextMax->text(), QStringLiteral("100.0"));
    EXPECT_TRUE(frame->SpeedButtonD4->isHidden());
    EXPECT_TRUE(frame->Shape2->isHidden());
    EXPECT_TRUE(frame->EditNum->alignment() & Qt::AlignRight);
    EXPECT_EQ(window->LabelMemori->text(), QStringLiteral("+Ctrl key : x100  /  +Shift key : x10 "));
    // Local.
    EXPECT_EQ(Colour(frame->EditNum), kGrey);
    EXPECT_EQ(FontColour(frame->EditNum), kSkyBlue);
    EXPECT_EQ(frame->Shape1->BrushColour(), kFace);
    EXPECT_EQ(frame->Shape1->PenColour(), kFace);
    EXPECT_EQ(Colour(frame->StaticTextMin), kFace);
    EXPECT_EQ(Colour(frame->StaticTextMax), kFace);
    EXPECT_TRUE(frame->ShapeRange->isHidden());
    // The window's show took the thumb's position as the last applied value.
    EXPECT_EQ(frame->GetLastApplied(), frame->TrackBar->value());
}

TEST_F(PercentWindowTest, RemoteThenLocal)
{
    // Remote is shown and the slider enabled as two separate calls; each only changes its own part
    // of the look.
    window->ShowRemote(true);
    window->EnableSlider(true);
    EXPECT_EQ(frame->Shape1->BrushColour(), kBlack);
    EXPECT_EQ(frame->Shape1->PenColour(), kBlack);
    EXPECT_EQ(Colour(frame->EditNum), kBlack);
    EXPECT_EQ(FontColour(frame->EditNum), kSkyBlue);
    EXPECT_TRUE(frame->TrackBar->isEnabled());
    EXPECT_FALSE(frame->ShapeRange->isHidden());
    EXPECT_EQ(Colour(frame->StaticTextMin), kGreen);
    EXPECT_EQ(Colour(frame->StaticTextMax), kGreen);

    // Back to local through the module: greyed, the track bar stays as it was.
    module->SetRemoteState(false);
    EXPECT_EQ(Colour(frame->EditNum), kGrey);
    EXPECT_EQ(frame->Shape1->BrushColour(), kFace);
    EXPECT_TRUE(frame->ShapeRange->isHidden());
    // Going local changes only the colours; the track bar keeps its enabled state until
    // EnableSlider(false).
    EXPECT_TRUE(frame->TrackBar->isEnabled());
    window->EnableSlider(false);
    EXPECT_FALSE(frame->TrackBar->isEnabled());
    EXPECT_EQ(Colour(frame->StaticTextMin), kFace);
}

TEST_F(PercentWindowTest, LevelReadIsShownWithoutSending)
{
    ASSERT_TRUE(link.Connect());
    // Levels are held in tenths of a percent: 505 is shown as "50.5", and the thumb and model both
    // take 505.
    module->ShowLevel(505);
    EXPECT_EQ(frame->EditNum->text(), QStringLiteral("50.5"));
    EXPECT_EQ(frame->TrackBar->value(), 505);
    EXPECT_EQ(window->LevelModel()->GetValue(), 505);
    // A level that the instrument reported is only displayed, so nothing is sent back.
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

// The connect reads the level: a level entered while that read was awaited stays shown over the
// report and goes out once the connect is over, unless the instrument reports that very level.
struct EnterDuringReadCase {
    const char* typed;
    // The lines expected on the link after the connect has finished, in order; empty when nothing
    // should go out.
    std::vector<std::string> wire; // after the connect
};

// gtest prints a parameter through this in failure messages, so only the typed text appears.
void PrintTo(const EnterDuringReadCase& c, std::ostream* os)
{
    *os << c.typed;
}

class EnterDuringTheLevelRead : public PercentWindowTest, public ::testing::WithParamInterface<EnterDuringReadCase> {};

TEST_P(EnterDuringTheLevelRead, GoesOutAfterTheConnectUnlessTheInstrumentHasIt)
{
    const EnterDuringReadCase& c = GetParam();
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(module->ToRemote());
    const QString typed = QString::fromLatin1(c.typed);
    // The scripted connect has the instrument report 30.0; the callback runs for each command, and
    // types and enters the level just as the level query arrives.
    const std::string unexpected =
        link.Converse(slidertest::ConnectConversation(kKindPP, "30.0"), [&](const std::string& command) {
            if (command == ":ISI:LEVE?") {
                frame->EditNum->setText(typed);
                QTest::keyClick(frame->EditNum, Qt::Key_Return);
            }
        });
    // An empty result means every command of the connect matched the script.
    EXPECT_EQ(unexpected, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return module->IsRemote() && module->GetFunctionState() == fnIDLE; }, 3000));
    // The reported 30.0 is the last applied value, 300 in tenths, even though the edit keeps the
    // typed text.
    EXPECT_EQ(frame->GetLastApplied(), 300);
    EXPECT_EQ(frame->EditNum->text(), typed);
    const std::vector<std::string> wire = link.Wire(kQuiet);
    EXPECT_EQ(wire, c.wire);
    // -1 means no value is left waiting once the wire has gone quiet.
    EXPECT_EQ(frame->GetPending(), -1);
    EXPECT_EQ(frame->EditNum->text(), typed);
    EXPECT_EQ(frame->TrackBar->value(), window->LevelModel()->TextToValue(typed));
}

INSTANTIATE_TEST_SUITE_P(Typed, EnterDuringTheLevelRead,
                         ::testing::Values(EnterDuringReadCase{"55.5", {KComDeviceQmr::LevelText(555)}},
                                           EnterDuringReadCase{"30.0", {}}),
                         [](const auto& info) { return std::string(info.index == 0 ? "other" : "reported"); });

TEST_F(PercentWindowTest, ModeButtonFollowsTheModuleBusyState)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    module->SetBusy(true);
    // The button follows the busy state through later updates rather than at once, hence the
    // waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ModeEnabled(); }, 1000));
    module->SetBusy(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
}

TEST_F(PercentWindowTest, ModeButtonWithTheLinkClosedSwitchesToTheDbWindow)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    // With no link open there is nothing to ask the instrument, so the click goes straight to a
    // switch, recorded as the pair (0, 0).
    QTest::mouseClick(window->Form().ButtonMode, Qt::LeftButton);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0], std::make_pair(0, 0));
    EXPECT_TRUE(window->IsSwitching());
    EXPECT_FALSE(window->TimerBusy()->isActive());
}

TEST_F(PercentWindowTest, ModeButtonWithTheLinkOpenAsksForDbMode)
{
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModeEnabled(); }, 1000));
    QTest::mouseClick(window->Form().ButtonMode, Qt::LeftButton);
    // With a link open, the click first asks the instrument for dB mode; the frame is greyed and
    // no switch is recorded until the answer comes.
    EXPECT_EQ(link.NextLine(), ":ISI:MODE I;*OPC?");
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(PercentWindowTest, WaitingLevelIsDroppedWhenTheInstrumentGoesLocal)
{
    ASSERT_NO_FATAL_FAILURE(LeaveALevelWaiting());
    // Going local clears the pending value and stops the retry timer, so opening the gate
    // afterwards sends nothing.
    module->SetRemoteState(false);
    EXPECT_EQ(frame->GetPending(), -1);
    EXPECT_FALSE(frame->TimerBusy->isActive());
    link.OpenGate();
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

// The next window's show may run the message loop while this window is still open: a waiting
// level, whose gate opens meanwhile, goes with the window all the same.
TEST_F(PercentWindowTest, WaitingLevelIsDroppedAtASwitch)
{
    ASSERT_NO_FATAL_FAILURE(LeaveALevelWaiting());
    // This runs during the switch while this window is still open: the gate opens and 250 ms
    // passes, enough for the frame's retries to try sending.
    owner.onChange = [&] {
        link.OpenGate();
        QTest::qWait(250); // the frame's retries
    };
    window->ActionConfigExecute();
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(link.NextLine(kQuiet), "");
}

TEST_F(PercentWindowTest, ClosingDropsTheWaitingLevelAndUnbindsTheModule)
{
    ASSERT_NO_FATAL_FAILURE(LeaveALevelWaiting());
    // The link is closed before the window so that the close runs without a link; it must still
    // stop the retry timer and unbind the level model from the module.
    link.Close();
    window->FormClose();
    EXPECT_FALSE(frame->TimerBusy->isActive());
    EXPECT_EQ(window->LevelModel()->GetModule(), nullptr);
    EXPECT_FALSE(window->LevelModel()->IsConnected());
}

} // namespace
