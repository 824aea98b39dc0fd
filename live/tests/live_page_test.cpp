// The live page offscreen: control places, layouts and paging, free panes,
// drag-and-drop, maximise, the pane close button, the tree and its menus.
// Devices here have no session: nothing leaves the process.
#include "app/strings.h"
#include "device/client_info.h"
#include "device/user_prompts.h"
#include "live/childview.h"
#include "live/liveav.h"
#include "live/mytreectrl.h"
#include "tests/support/config_root.h"
#include "ui/gdipbutton.h"

#include <MMPlayer.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

using namespace pelorin;

namespace {

class LivePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = test::FreshConfigRoot("live");
        for (int i = 0; i < 4; ++i)
            add("CAM" + std::to_string(i));
        m_page = std::make_unique<LiveAv>(m_store);
        m_page->resize(1280, 900);
        m_page->show();
    }
    void TearDown() override {
        m_page.reset();
        std::filesystem::remove_all(m_root);
    }
    void add(const std::string& name) {
        DeviceIdentity id = MakeIdentity(("UID-" + name).c_str(), name.c_str(), "pw");
        m_store.addDev(id);
    }
    DeviceRecord& dev(int i) { return *m_store.device(i); }
    // A device shown in a pane: it has a player on the pane's window.
    void playIn(int device, int pane) {
        dev(device).paneIndex = int16_t(pane);
        dev(device).player = MMPlayer_Open(m_page->Pane(pane)->VideoWindow(), 25, 640, 360, 1, 8000, 16);
        ASSERT_NE(dev(device).player, -1);
    }
    QPoint centre(int pane) const { return m_page->PaneRect(pane).center(); }
    std::set<int> placedPanes() const {
        std::set<int> out;
        for (int i = 0; i < kPaneCount; ++i)
            if (m_page->PaneRect(i).width() > 1) out.insert(i);
        return out;
    }
    QString caption(int pane) const { return m_page->Pane(pane)->Caption(); }

    std::filesystem::path m_root;
    ClientInfo m_store;
    std::unique_ptr<LiveAv> m_page;
};

std::set<int> range(int first, int last) {
    std::set<int> out;
    for (int i = first; i <= last; ++i)
        out.insert(i);
    return out;
}

} // namespace

TEST_F(LivePageTest, ControlsSitAtTheirPlacesAndKeepTheirIds) {
    const int cy = 900;
    struct Case {
        int id;
        QRect place;
    } cases[] = {
        {kIdTree, QRect(6, 2, 230, cy - 352)},
        {kIdAddDevice, QRect(83, cy - 342, 80, 80)},
        {kIdPtzUp, QRect(96, cy - 242, 60, 60)},
        {kIdPtzLeft, QRect(35, cy - 177, 60, 60)},
        {kIdPtzRight, QRect(155, cy - 177, 60, 60)},
        {kIdPtzDown, QRect(96, cy - 117, 60, 60)},
        {kIdAudio, QRect(300, cy - 65, 60, 60)},
        {kIdPreviousPage, QRect(365, cy - 65, 60, 60)},
        {kIdNextPage, QRect(430, cy - 65, 60, 60)},
        {kIdOneWindow, QRect(495, cy - 65, 60, 60)},
        {kIdSixteenWindows, QRect(755, cy - 65, 60, 60)},
    };
    for (const Case& c : cases) {
        QWidget* w = m_page->findChild<QWidget*>(QString::number(c.id));
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), c.place) << c.id;
    }
    QWidget* full = m_page->findChild<QWidget*>("1009");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->isVisible());
    EXPECT_FALSE(full->isEnabled());
    EXPECT_EQ(m_page->VideoArea(), QRect(240, 1, 1280 - 240, cy - 65 - 1));
    EXPECT_TRUE(m_page->Button(kIdAudio)->IsToggle());
    EXPECT_FALSE(m_page->Button(kIdPtzUp)->IsToggle());
    EXPECT_EQ(m_page->Pane(4)->Caption(), "05");
    EXPECT_EQ(m_page->LayoutCount(), 16);
    // PELORIN_LIVE_SHOT=file.png keeps a picture of the page to look at.
    if (const char* shot = std::getenv("PELORIN_LIVE_SHOT")) {
        m_page->SetDevIcon(1, 2);
        m_page->Tree()->setCurrentItem(m_page->Tree()->topLevelItem(0)->child(2));
        m_page->grab().save(shot);
    }
}

TEST_F(LivePageTest, LayoutButtonsAndPagingShowTheRightPanes) {
    struct Step {
        int command;
        int layout, page;
        std::set<int> panes;
    } steps[] = {
        {kIdFourWindows, 4, 0, range(0, 3)},
        {kIdPreviousPage, 4, 0, range(0, 3)},
        {kIdNextPage, 4, 1, range(4, 7)},
        {kIdNextPage, 4, 2, range(8, 11)},
        {kIdNextPage, 4, 3, range(12, 15)},
        {kIdNextPage, 4, 3, range(12, 15)},
        {kIdPreviousPage, 4, 2, range(8, 11)},
        {kIdSixWindows, 6, 0, range(0, 5)},
        {kIdNextPage, 6, 1, range(6, 11)},
        {kIdNextPage, 6, 2, range(12, 15)},
        {kIdNextPage, 6, 2, range(12, 15)},
        {kIdNineWindows, 9, 0, range(0, 8)},
        {kIdNextPage, 9, 1, range(9, 15)},
        {kIdNextPage, 9, 1, range(9, 15)},
        {kIdOneWindow, 1, 0, {0}},
        {kIdNextPage, 1, 1, {1}},
        {kIdSixteenWindows, 16, 0, range(0, 15)},
        {kIdNextPage, 16, 0, range(0, 15)},
    };
    int n = 0;
    for (const Step& s : steps) {
        m_page->OnCommand(s.command);
        SCOPED_TRACE(testing::Message() << "step " << n++);
        EXPECT_EQ(m_page->LayoutCount(), s.layout);
        EXPECT_EQ(m_page->CurrentPage(), s.page);
        EXPECT_EQ(placedPanes(), s.panes);
        for (int i = 0; i < kPaneCount; ++i) {
            if (!s.panes.count(i)) {
                EXPECT_EQ(m_page->PaneRect(i).size(), QSize(1, 1)) << i;
            }
        }
    }
    // Six windows from pane 12: the big cell, the two right cells, the first bottom cell.
    m_page->OnCommand(kIdSixWindows);
    m_page->OnCommand(kIdNextPage);
    m_page->OnCommand(kIdNextPage);
    const QRect area = m_page->VideoArea();
    EXPECT_GT(m_page->PaneRect(12).width(), area.width() / 2);
    EXPECT_GT(m_page->PaneRect(13).left(), m_page->PaneRect(12).right());
    EXPECT_GT(m_page->PaneRect(14).top(), m_page->PaneRect(13).bottom());
    EXPECT_GT(m_page->PaneRect(15).top(), m_page->PaneRect(12).bottom());
    EXPECT_EQ(m_page->PaneAtPoint(QPoint(area.left() + area.width() / 2, area.bottom() - 5)), -1);
}

TEST_F(LivePageTest, FreePanesSkipPanesThatDevicesHold) {
    m_page->OnCommand(kIdFourWindows);
    struct Case {
        std::vector<int> taken;
        int start, free;
    } cases[] = {
        {{}, 2, 2}, {{2}, 2, 0}, {{0, 2}, 2, 1}, {{0, 1, 2, 3}, 2, -1}, {{0, 1, 2, 3}, 9, 9}, {{9, 0}, 9, 1},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            dev(i).paneIndex = -1;
        for (std::size_t i = 0; i < c.taken.size(); ++i)
            dev(int(i)).paneIndex = int16_t(c.taken[i]);
        EXPECT_EQ(m_page->FindFreePane(c.start), c.free) << c.start << " with " << c.taken.size() << " taken";
    }
}

TEST_F(LivePageTest, DraggingMovesAndSwapsOnlyDevicesWithAPlayer) {
    m_page->OnCommand(kIdFourWindows);
    playIn(0, 0);
    playIn(1, 1);
    dev(2).paneIndex = 2; // reserved, no player

    // Onto an empty pane: the device and its picture move; the old pane shows its number.
    m_page->OnLButtonDown(centre(0));
    m_page->OnLButtonUp(centre(3));
    EXPECT_EQ(dev(0).paneIndex, 3);
    EXPECT_EQ(caption(0), "01");
    EXPECT_EQ(caption(3), "04   CAM0");
    EXPECT_EQ(m_page->SelectedPane(), 3);

    // Onto a pane with a player: the two swap.
    m_page->OnLButtonDown(centre(3));
    m_page->OnLButtonUp(centre(1));
    EXPECT_EQ(dev(0).paneIndex, 1);
    EXPECT_EQ(dev(1).paneIndex, 3);
    EXPECT_EQ(caption(1), "02   CAM0");
    EXPECT_EQ(caption(3), "04   CAM1");

    // Onto a pane whose device has no player: only the dragged one moves.
    m_page->OnLButtonDown(centre(1));
    m_page->OnLButtonUp(centre(2));
    EXPECT_EQ(dev(0).paneIndex, 2);
    EXPECT_EQ(dev(2).paneIndex, 2);
    EXPECT_EQ(m_page->DeviceInPane(2), 0);

    // A release without a press on a pane only selects.
    m_page->OnLButtonUp(centre(0));
    EXPECT_EQ(m_page->SelectedPane(), 0);
    EXPECT_EQ(dev(0).paneIndex, 2);
    for (int i = 0; i < 2; ++i)
        MMPlayer_Close(dev(i).player.exchange(-1));
}

TEST_F(LivePageTest, DoubleClickMaximisesAPaneAndRestoresTheGrid) {
    m_page->OnCommand(kIdNineWindows);
    m_page->OnCommand(kIdNextPage);
    const QRect before = m_page->PaneRect(10);
    m_page->OnLButtonDblClk(centre(10));
    EXPECT_TRUE(m_page->IsMax());
    EXPECT_EQ(m_page->PaneRect(10), m_page->VideoArea());
    EXPECT_EQ(m_page->Pane(10)->geometry(), m_page->VideoArea());
    for (int i : {0, 9, 11}) {
        EXPECT_FALSE(m_page->Pane(i)->isVisible()) << i;
        EXPECT_TRUE(m_page->PaneRect(i).isEmpty()) << i;
    }
    m_page->OnLButtonDblClk(centre(10));
    EXPECT_FALSE(m_page->IsMax());
    EXPECT_EQ(m_page->LayoutCount(), 9);
    EXPECT_EQ(m_page->CurrentPage(), 1);
    EXPECT_EQ(m_page->PaneRect(10), before);
    EXPECT_TRUE(m_page->Pane(11)->isVisible());
    EXPECT_EQ(m_page->SelectedPane(), 10);
}

// Which player is audible is read back from the players: a block of sound
// given to each counts as played only by the audible one. That needs a
// sound device; the file-backed test device of the player library is used
// when the run provides it (see CMakeLists.txt), else the flags alone are
// checked.
TEST_F(LivePageTest, AudioToggleAndSelectionLeaveOnlyTheSelectedPlayerAudible) {
    playIn(0, 0);
    playIn(1, 5);
    const bool soundDevice = std::getenv("KORRIN_TEST_FILE_DEVICE") != nullptr;
    const auto audible = [&] {
        const uint8_t block[160] = {};
        std::vector<int> out;
        for (int i = 0; i < 2; ++i) {
            MMPlayerStats before{}, after{};
            MMPlayer_GetStats(dev(i).player, &before);
            MMPlayer_InputAudio(dev(i).player, block, int(sizeof block));
            MMPlayer_GetStats(dev(i).player, &after);
            if (after.audioPlayed > before.audioPlayed) out.push_back(i);
        }
        return out;
    };
    EXPECT_TRUE(m_page->AudioMuted());
    EXPECT_TRUE(audible().empty());
    m_page->OnLButtonUp(centre(0));
    m_page->OnCommand(kIdAudio);
    EXPECT_FALSE(m_page->AudioMuted());
    if (soundDevice) {
        EXPECT_EQ(audible(), std::vector<int>{0});
    }
    m_page->OnLButtonUp(centre(5)); // select pane 5: its player becomes the audible one
    if (soundDevice) {
        EXPECT_EQ(audible(), std::vector<int>{1});
    }
    m_page->OnLButtonUp(centre(9)); // an empty pane: selection moves, the audible player stays
    EXPECT_EQ(m_page->SelectedPane(), 9);
    if (soundDevice) {
        EXPECT_EQ(audible(), std::vector<int>{1});
    }
    m_page->OnCommand(kIdAudio);
    EXPECT_TRUE(m_page->AudioMuted());
    EXPECT_TRUE(audible().empty());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(MMPlayer_Close(dev(i).player.exchange(-1)), 0);
}

TEST_F(LivePageTest, ThePaneCloseButtonStopsTheDevicesOfThatPane) {
    dev(1).paneIndex = 5;
    dev(1).treeIcon = 2;
    m_page->SetDevIcon(1, 2);
    m_page->Pane(5)->SetCaption("06   CAM1");
    m_page->Pane(5)->CloseButton()->click();
    EXPECT_EQ(caption(5), "06");
    EXPECT_EQ(dev(1).treeIcon, 1);
    EXPECT_EQ(dev(1).paneIndex, 5); // the pane stays the device's
    // Messages for other buttons or panes out of range change nothing.
    m_page->OnChildMessage(kPaneCloseMessage, 229, 5);
    m_page->OnChildMessage(kPaneCloseMessage, kPaneCloseId, 16);
}

TEST_F(LivePageTest, OpeningIsRefusedUntilTheLoginSucceedsAndNeedsAFreePane) {
    dev(0).loginResult = -1;
    dev(1).loginResult = 3;
    EXPECT_EQ(m_page->OpenAV(0, 2), -1);
    EXPECT_EQ(m_page->OpenAV(1, 2), -1);
    const std::vector<RecordedPrompt> prompts = TakeRecordedPrompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, LoadString(kStrLoginUnsuccessful));
    EXPECT_EQ(prompts[1].text, LoadString(kStrLoginPasswordError));
    EXPECT_EQ(dev(0).paneIndex, -1);

    // Logged in but without a session: the pane is reserved, nothing is sent.
    m_page->OnCommand(kIdOneWindow);
    dev(2).loginResult = 0;
    dev(3).loginResult = 0;
    EXPECT_EQ(m_page->OpenAV(2, 2), 0);
    EXPECT_EQ(dev(2).paneIndex, 0);
    EXPECT_FALSE(dev(2).avThreadRun);
    EXPECT_EQ(m_page->OpenAV(3, 2), -1); // the one pane of the layout is taken
    EXPECT_EQ(dev(3).paneIndex, -1);
}

TEST_F(LivePageTest, TheTreeListsTheDevicesAndItsMenusFollowTheirState) {
    QTreeWidgetItem* root = m_page->Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "Device list");
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(2)->text(0), "CAM2");
    EXPECT_EQ(root->child(2)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(m_page->Tree()->GetItemColor(root->child(2)), 0);
    EXPECT_EQ(m_page->Tree()->GetItemColor(root), -1);

    // Double-clicking the root does nothing.
    m_page->OnTreeDoubleClick(root);
    EXPECT_TRUE(TakeRecordedPrompts().empty());

    const auto ids = [](QMenu* menu) {
        std::vector<int> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? 0 : a->data().toInt());
        delete menu;
        return out;
    };
    EXPECT_EQ(ids(m_page->BuildTreeMenu(0)), (std::vector<int>{6024, 6021, 0, 6026, 6027, 6016, 0, 6030}));
    dev(0).liveOn = true;
    EXPECT_EQ(ids(m_page->BuildTreeMenu(0)), (std::vector<int>{6021, 0, 6026, 6027, 6016, 0, 6030}));
    EXPECT_EQ(ids(m_page->BuildPaneMenu(0)), (std::vector<int>{6028, 6016, 6026, 6027, 0, 6022, 6023}));
    dev(0).talkOn = true;
    EXPECT_EQ(ids(m_page->BuildPaneMenu(0))[0], 6029);
    dev(0).talkOn = false;

    // Items whose dialog is not there yet are disabled until an action is set.
    QMenu* menu = m_page->BuildTreeMenu(1);
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    delete menu;
    int shown = -1;
    LiveActions actions;
    actions.showDeviceProperty = [&](QWidget*, int device) { shown = device; };
    m_page->SetLiveActions(actions);
    menu = m_page->BuildTreeMenu(1);
    EXPECT_TRUE(menu->actions().front()->isEnabled());
    delete menu;
    m_page->RunTreeCommand(1, kStrDeviceProperty);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(m_page->Button(kIdAddDevice)->isEnabled());
    actions.showDeviceManager = [](QWidget*) {};
    m_page->SetLiveActions(actions);
    EXPECT_TRUE(m_page->Button(kIdAddDevice)->isEnabled());

    // Start record shows the recording icon at once.
    m_page->RunPaneCommand(0, kStrStartRecord);
    EXPECT_TRUE(dev(0).recordOn);
    EXPECT_EQ(dev(0).treeIcon, 3);
    m_page->RunPaneCommand(0, kStrStopRecord);
    EXPECT_EQ(dev(0).treeIcon, 2);
    EXPECT_EQ(m_page->SetDevIcon(77, 2), -1);

    // A device the tree does not show yet (added while a dialog runs) keeps
    // its state for the next refill.
    add("CAM4");
    EXPECT_EQ(m_page->SetDevIcon(4, 2), -1);
    EXPECT_EQ(dev(4).treeIcon, 2);
}

TEST_F(LivePageTest, DeletingFromTheTreeAsksAndRefillsEitherWay) {
    struct Case {
        bool answer, live;
        int count;
    } cases[] = {{false, false, 4}, {true, true, 4}, {true, false, 3}};
    for (const Case& c : cases) {
        QString asked;
        m_page->SetConfirm([&](const QString& text, const QString& caption) {
            asked = caption + ":" + text;
            return c.answer;
        });
        dev(0).liveOn = c.live;
        m_page->RunTreeCommand(0, kStrDeleteDevice);
        EXPECT_EQ(asked, QString("warn:") + LoadString(kStrConfirmDelete));
        EXPECT_EQ(m_store.devCount(), c.count);
        EXPECT_EQ(m_page->Tree()->topLevelItem(0)->childCount(), c.count);
        dev(0).liveOn = false;
    }
    TakeRecordedPrompts();
}

// Real mouse events on a pane's video area reach the page in page
// coordinates: a click selects, a double click maximises.
TEST_F(LivePageTest, MouseInputOnAPaneReachesThePage) {
    QWidget* video3 = m_page->Pane(3)->VideoWindow();
    QTest::mouseClick(video3, Qt::LeftButton, {}, video3->rect().center());
    EXPECT_EQ(m_page->SelectedPane(), 3);
    EXPECT_EQ(m_page->FramedPane(), 3);
    QWidget* video5 = m_page->Pane(5)->VideoWindow();
    QTest::mouseDClick(video5, Qt::LeftButton, {}, video5->rect().center());
    EXPECT_TRUE(m_page->IsMax());
    EXPECT_EQ(m_page->SelectedPane(), 5);
}

// Device items stand on the tree's dark background like the root and stay
// readable; the selected item is highlighted.
TEST_F(LivePageTest, TreeItemsStandOnTheDarkPanel) {
    CMyTreeCtrl* tree = m_page->Tree();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    tree->setCurrentItem(root->child(0));
    const QImage picture = tree->viewport()->grab().toImage();
    const auto lightest = [&](const QRect& band) {
        int best = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                best = std::max(best, qGray(picture.pixel(x, y)));
        return best;
    };
    const auto at = [&](const QRect& band, int xFromRight) {
        return qGray(picture.pixel(band.right() - xFromRight, band.center().y()));
    };
    for (int i = 1; i < root->childCount(); ++i) {
        const QRect band = tree->visualItemRect(root->child(i));
        EXPECT_LT(at(band, 4), 80) << "item " << i << " stands on a light band";
        EXPECT_GT(lightest(band), 200) << "item " << i << ": no readable text";
    }
    const QRect selected = tree->visualItemRect(root->child(0));
    EXPECT_EQ(QColor(picture.pixel(selected.left() + 40, selected.center().y())).blue() > 150, true)
        << "the selected item is not highlighted";
    EXPECT_LT(at(tree->visualItemRect(root), 4), 80);
}
