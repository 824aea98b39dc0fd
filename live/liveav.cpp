// The live page: controls, grid, selection, drag-and-drop, maximise, audio
// selection, pan/tilt and background.
#include "live/liveav.h"

#include "app/diagnostics.h"
#include "app/strings.h"
#include "app/tick_count.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "live/childview.h"
#include "live/mytreectrl.h"
#include "live/stream_stopper.h"
#include "ui/gdipbutton.h"

#include <MMPlayer.h>

#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cstdio>

namespace pelorin {
namespace {

const QColor kPageColour(44, 44, 51);
// The border colour of the selected pane.
const QColor kFrameColour(200, 90, 90);
// Paints over the border of the pane that lost the selection.
const QColor kErasedFrameColour(51, 51, 51);

// Set by the constructor, cleared by the destructor only while it still points at that page, and
// read through CurrentLivePage; being atomic, it can be read from any thread.
std::atomic<LiveAv*> g_livePage{nullptr};

// normal and alternate are image ids for the button's two looks; toolTip is a string id.
struct ButtonLook {
    int id, normal, alternate;
    bool toggle;
    int toolTip; // 0: none
};

// The order here is the order of m_buttons, which Button searches. The full-screen button is
// created but hidden and disabled in createControls.
constexpr ButtonLook kButtons[] = {
    {kIdAddDevice, 161, 160, false, 6007},  {kIdPtzUp, 163, 162, false, 6082},
    {kIdPtzLeft, 165, 164, false, 6083},    {kIdPtzRight, 167, 166, false, 6084},
    {kIdPtzDown, 169, 168, false, 6085},    {kIdAudio, 171, 170, true, 6081},
    {kIdFullScreen, 173, 172, true, 0},     {kIdPreviousPage, 213, 212, false, 6100},
    {kIdNextPage, 211, 210, false, 6101},   {kIdOneWindow, 175, 174, true, 6008},
    {kIdFourWindows, 177, 176, true, 6009}, {kIdSixWindows, 181, 180, true, 6010},
    {kIdNineWindows, 179, 178, true, 6012}, {kIdSixteenWindows, 183, 182, true, 6014},
};

// The pan/tilt direction byte of a button, 255 for any other id.
uint8_t ptzDirection(int id) {
    // 255 marks "not pan/tilt": createControls uses it to pick the press handler over the click
    // handler, and OnPtzDown uses it to send nothing.
    switch (id) {
    case kIdPtzLeft:
        return 6;
    case kIdPtzUp:
        return 2;
    case kIdPtzRight:
        return 3;
    case kIdPtzDown:
        return 1;
    default:
        return 255;
    }
}

// 0 means "not a layout button", which OnCommand's if treats as false.
int layoutOfCommand(int id) {
    switch (id) {
    case kIdOneWindow:
        return 1;
    case kIdFourWindows:
        return 4;
    case kIdSixWindows:
        return 6;
    case kIdNineWindows:
        return 9;
    case kIdSixteenWindows:
        return 16;
    default:
        return 0;
    }
}

// Passes the engine's re-open to the GUI thread; the page may be gone by
// then, in which case nothing happens.
class QueuedLiveHooks : public LivePageHooks {
  public:
    explicit QueuedLiveHooks(LiveAv* page) : m_page(page) {}
    void OpenAVEx(int device, int pane) override {
        QPointer<LiveAv> page = m_page;
        // The call is queued to the page's thread. The store pointer is taken now, on the calling
        // thread, and the QPointer is checked before it is used, so a page destroyed meanwhile is
        // never touched.
        QMetaObject::invokeMethod(
            m_page,
            [page, device, pane, store = &page->store()] {
                // The user may have closed the stream since the reconnect
                // asked: a closed pane stays closed.
                const DevicePtr dev = page ? store->device(device) : nullptr;
                // Reopens only if the device still exists and is live or not stopped.
                if (dev && (dev->liveOn || !dev->liveStopped)) page->OpenAVEx(device, pane);
            },
            Qt::QueuedConnection);
    }

    // Unlike the reopen, this runs directly on the calling thread: CloseAV first, then
    // FinishClosing.
    void CloseAV(int device) override {
        if (!m_page) return;
        m_page->CloseAV(device);
        m_page->FinishClosing(device);
    }

  private:
    LiveAv* m_page;
};

} // namespace

LiveAv* CurrentLivePage() {
    return g_livePage.load();
}

LiveAv::LiveAv(ClientInfo& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName("132");
    // The stopper calls finishStop for a device once its stream has stopped.
    m_stopper =
        std::make_unique<StreamStopper>(this, m_store, [this](const DevicePtr& dev) { finishStop(dev); });
    // The default asks with a modal Ok/Cancel box; SetConfirm replaces it.
    m_confirm = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    // Out-of-range panes give null, which DoavData treats as "no window yet".
    m_frameEnv.paneWindow = [this](int pane) -> QWidget* {
        return pane >= 0 && pane < kPaneCount ? m_paneWindows[std::size_t(pane)] : nullptr;
    };
    m_frameEnv.tick = [] { return GetTickCount(); };

    m_dragging = false;
    for (int i = 0; i < kPaneCount; ++i) {
        auto* pane = new CChildView(this);
        pane->setObjectName("223");
        pane->paneNumber = i;
        char caption[8];
        // "%02d" turns pane 0 into "01" and pane 15 into "16"; 8 bytes hold either.
        std::snprintf(caption, sizeof caption, "%02d", i + 1);
        pane->SetCaption(caption);
        connect(pane, &CChildView::childMessage, this, &LiveAv::OnChildMessage);
        // Clicks on a pane reach the same handlers as clicks on the page itself, already in page
        // coordinates.
        connect(pane, &CChildView::mouseForwarded, this, [this](PaneMouse what, QPoint point) {
            switch (what) {
            case PaneMouse::LeftDown:
                OnLButtonDown(point);
                break;
            case PaneMouse::LeftUp:
                OnLButtonUp(point);
                break;
            case PaneMouse::Move:
                OnMouseMove(point);
                break;
            case PaneMouse::LeftDoubleClick:
                OnLButtonDblClk(point);
                break;
            case PaneMouse::RightUp:
                OnRButtonUp(point);
                break;
            }
        });
        m_panes[std::size_t(i)] = pane;
        m_paneWindows[std::size_t(i)] = pane->VideoWindow();
    }
    m_selectedPane = m_framedPane = 0;
    // createControls must come first because placeControls positions the tree and buttons and sets
    // m_videoArea. Layout then uses m_videoArea and fills the pane rectangles that DrawSelection's
    // repaint uses. The page starts with 16 panes.
    createControls();
    placeControls();
    Layout(16, m_videoArea);
    FillTree();
    DrawSelection(m_selectedPane, m_framedPane);

    connect(&m_diskTimer, &QTimer::timeout, this, [this] {
        if (m_actions.checkDisk) m_actions.checkDisk();
    });
    m_diskTimer.start(kDiskCheckMs);
    // Audio starts muted, so no player is unmuted until the audio button is pressed.
    m_audioMuted = true;
    m_liveActive = true;
    // The page is registered and its hooks are installed only after everything else is built, so
    // engine calls reach a complete page.
    g_livePage = this;
    m_hooks = std::make_unique<QueuedLiveHooks>(this);
    SetLivePageHooks(m_hooks.get());
    m_page = 0;
}

LiveAv::~LiveAv() {
    // The hooks are removed before the players close, so the engine no longer calls in.
    // compare_exchange leaves g_livePage alone if another page has taken it.
    SetLivePageHooks(nullptr);
    LiveAv* self = this;
    g_livePage.compare_exchange_strong(self, nullptr);
    CloseAllPlayers();
}

void LiveAv::createControls() {
    m_tree = new CMyTreeCtrl(this);
    m_tree->setObjectName(QString::number(kIdTree));
    const QPixmap strip(":/bmp/140.png");
    for (int i = 0; i < int(m_treeImages.size()); ++i)
        m_treeImages[std::size_t(i)] = QIcon(strip.copy(i * 18, 0, 18, 18));
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnTreeDoubleClick(item); });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_tree->itemAt(pos);
        if (!item) return;
        // The item's device index is kept in UserRole; items outside the store's range get no
        // menu.
        const int device = item->data(0, Qt::UserRole).toInt();
        if (device < 0 || device >= m_store.devCount()) return;
        showContextMenu(BuildTreeMenu(device), m_tree->viewport()->mapToGlobal(pos),
                        [this, device](int id) { RunTreeCommand(device, id); });
    });
    // Only left releases and moves from the tree reach the page's drag handlers, so a drag
    // released over the tree is ended there.
    connect(m_tree, &CMyTreeCtrl::mouseForwarded, this, [this](int message, QPoint point) {
        if (message == int(PaneMouse::LeftUp)) OnLButtonUp(point);
        if (message == int(PaneMouse::Move)) OnMouseMove(point);
    });

    for (const ButtonLook& look : kButtons) {
        auto* b = new CGdipButton(this);
        b->setObjectName(QString::number(look.id));
        b->LoadMainImage(look.normal);
        b->LoadAlternateImage(look.alternate);
        b->SetToggleMode(look.toggle);
        if (look.toolTip) b->SetToolTip(look.toolTip);
        m_buttons.push_back(b);
        const int id = look.id;
        // Pan/tilt buttons act on press rather than click; every other button acts on click
        // through OnCommand.
        if (ptzDirection(id) != 255) {
            b->SetNotify(this, id);
            connect(b, &CGdipButton::gdipButtonDown, this, &LiveAv::OnPtzDown);
        } else {
            connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        }
    }
    // Button returns null for an unknown id; this id is in kButtons, so the pointer is set.
    Button(kIdAddDevice)->setEnabled(false); // until the device manager is provided
    if (CGdipButton* full = Button(kIdFullScreen)) {
        full->hide();
        full->setEnabled(false);
    }
}

CGdipButton* LiveAv::Button(int id) const {
    // A linear search by object name over the 14 buttons.
    for (CGdipButton* b : m_buttons)
        if (b->objectName() == QString::number(id)) return b;
    return nullptr;
}

void LiveAv::placeControls() {
    const int cx = width(), cy = height();
    // Bounded at x 240 and cy - 65, leaving room for the tree and pan/tilt pad on the left and for
    // the button row placed at cy - 65.
    m_videoArea = EdgeRect(240, 1, cx, cy - 65);
    // The tree's height follows the page height and is clamped at 0.
    m_tree->setGeometry(6, 2, 230, std::max(0, cy - 352));
    struct Place {
        int id, x, y, w, h;
    } places[] = {
        {kIdAddDevice, 83, cy - 342, 80, 80},      {kIdPtzUp, 96, cy - 242, 60, 60},
        {kIdPtzLeft, 35, cy - 177, 60, 60},        {kIdPtzRight, 155, cy - 177, 60, 60},
        {kIdPtzDown, 96, cy - 117, 60, 60},        {kIdAudio, 300, cy - 65, 60, 60},
        {kIdPreviousPage, 365, cy - 65, 60, 60},   {kIdNextPage, 430, cy - 65, 60, 60},
        {kIdOneWindow, 495, cy - 65, 60, 60},      {kIdFourWindows, 560, cy - 65, 60, 60},
        {kIdSixWindows, 625, cy - 65, 60, 60},     {kIdNineWindows, 690, cy - 65, 60, 60},
        {kIdSixteenWindows, 755, cy - 65, 60, 60},
    };
    // Positions are measured from the bottom, so the controls stay anchored when the height
    // changes; the bottom row steps 65 pixels from x 300.
    for (const Place& p : places)
        if (CGdipButton* b = Button(p.id)) b->setGeometry(p.x, p.y, p.w, p.h);
}

void LiveAv::resizeEvent(QResizeEvent*) {
    // The same order as in construction: controls, then panes, then the selection frame.
    placeControls();
    Layout(m_layoutCount, m_videoArea);
    DrawSelection(m_selectedPane, m_framedPane);
}

void LiveAv::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPageColour);
    // The pan/tilt pad's background sits at the up button's height, cy - 242.
    p.drawPixmap(35, height() - 242, QPixmap(":/bmp/139.png"));
    const auto frame = [&](int pane, const QColor& colour) {
        if (pane < 0 || pane >= kPaneCount) return;
        const QRect r = m_paneRects[std::size_t(pane)];
        // Parked 1x1 panes and empty rectangles, as left by SetOneWinMax, get no border.
        if (r.width() <= 1 && r.height() <= 1) return;
        p.setPen(QPen(colour, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0)); // the 1-pixel line just outside the pane
    };
    // The previously framed pane is repainted in the erase colour unless it is the same pane that
    // is framed now.
    if (m_erasedPane != m_framedPane) frame(m_erasedPane, kErasedFrameColour);
    frame(m_framedPane, kFrameColour);
}

int LiveAv::Layout(int n, const QRect& area) {
    const GridPlacement g = PlacePanes(n, m_page, area);
    const QRect parked = EdgeRect(area.left(), area.top(), area.left() + 1, area.top() + 1);
    for (int i = 0; i < kPaneCount; ++i) {
        CChildView* pane = m_panes[std::size_t(i)];
        // Every pane is shown, undoing the hides of SetOneWinMax. A pane not placed is parked on a
        // 1x1 rectangle at the area's top-left instead of being hidden.
        pane->show();
        const QRect r = g.placed[std::size_t(i)] ? g.rects[std::size_t(i)] : parked;
        m_paneRects[std::size_t(i)] = r;
        pane->setGeometry(r);
    }
    // m_layoutCount takes the count PlacePanes settled on, which may differ from n.
    m_layoutCount = g.result;
    // The 4-pixel margin covers the border lines drawn just outside the panes.
    update(area.adjusted(-4, -4, 4, 4));
    m_layoutArea = area;
    // Any relayout leaves maximised mode.
    m_isMax = false;
    return g.result;
}

int LiveAv::PaneAtPoint(const QPoint& point) const {
    for (int i = 0; i < kPaneCount; ++i) {
        // The first pane in index order whose rectangle contains the point wins; empty rectangles
        // contain nothing.
        if (m_paneRects[std::size_t(i)].contains(point)) {
            Trace("return find winnum %d\n", i);
            return i;
        }
    }
    return -1;
}

int LiveAv::DeviceInPane(int pane) const {
    // A device's number is its position in this snapshot of the store's list; if two devices claim
    // the pane, the lower number is returned.
    const std::vector<DevicePtr> devices = m_store.devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i]->paneIndex == pane) return int(i);
    return -1;
}

int LiveAv::FindFreePane(int start) const {
    // start is tried first even when it lies beyond the current layout; otherwise the lowest free
    // pane among the first m_layoutCount is returned, or -1.
    if (DeviceInPane(start) == -1) return start;
    for (int pane = 0; pane < m_layoutCount; ++pane)
        if (DeviceInPane(pane) == -1) return pane;
    return -1;
}

void LiveAv::DrawSelection(int pane, int framedPane) {
    // Records the old frame to erase on the next paint and the new one to draw. Callers pass
    // m_framedPane second so the previous selection is erased.
    m_erasedPane = pane != framedPane ? framedPane : -1;
    m_framedPane = pane;
    update();
}

void LiveAv::ApplyAudioSelection() {
    // Every player is muted, then only the selected pane's player is unmuted, so at most one
    // device is heard.
    for (const DevicePtr& dev : m_store.devices())
        if (const int32_t player = dev->player; player != -1) MMPlayer_Mute(player, 1);
    const int device = DeviceInPane(m_selectedPane);
    if (device < 0) return;
    if (const DevicePtr dev = m_store.device(device); dev && dev->player != -1) MMPlayer_Mute(dev->player, 0);
}

void LiveAv::SetOneWinMax(int pane) {
    for (int i = 0; i < kPaneCount; ++i) {
        // The other panes are hidden and their rectangles emptied, so PaneAtPoint finds only the
        // maximised pane until Layout restores the grid.
        if (i == pane) continue;
        const QRect r = m_paneRects[std::size_t(pane)];
        Trace("SetOneWinMax %d rectpos %d %d:%d %d\n", pane, r.left(), r.top(), r.right() + 1,
              r.bottom() + 1);
        m_panes[std::size_t(i)]->hide();
        m_paneRects[std::size_t(i)] = QRect();
        m_panes[std::size_t(i)]->setGeometry(QRect());
    }
    CChildView* p = m_panes[std::size_t(pane)];
    p->show();
    p->setGeometry(m_videoArea);
    m_paneRects[std::size_t(pane)] = m_videoArea;
    update(m_videoArea);
    m_isMax = true;
}

void LiveAv::paneCaption(int pane, const DeviceRecord* dev) {
    if (pane < 0 || pane >= kPaneCount) return;
    char caption[64];
    if (dev)
        std::snprintf(caption, sizeof caption, "%02d   %s", pane + 1, dev->name().c_str());
    else
        std::snprintf(caption, sizeof caption, "%02d", pane + 1);
    m_panes[std::size_t(pane)]->SetCaption(caption);
}

void LiveAv::OnLButtonDown(const QPoint& point) {
    const int pane = PaneAtPoint(point);
    if (pane < 0) return;
    m_dragging = true;
    // A drag starts only on a left press over a pane.
    m_dragFrom = pane;
}

void LiveAv::OnMouseMove(const QPoint&) {
    // A move outside a drag forgets the start pane, so a later release cannot swap.
    if (!m_dragging) m_dragFrom = -1;
}

void LiveAv::OnLButtonUp(const QPoint& point) {
    const int p = PaneAtPoint(point);
    if (p < 0) {
        m_dragging = false;
        return;
    }
    // Releasing over another pane swaps devices. Both captions are cleared first, and only a
    // device with an open player moves: its paneIndex changes and its player is redirected to the
    // other pane's video window.
    if (m_dragging && p != m_dragFrom && m_dragFrom >= 0) {
        const int from = m_dragFrom;
        const int fdev = DeviceInPane(from);
        const int sdev = DeviceInPane(p);
        Trace("OnLButtonUp firstDwin=%d,wg=%d,fdevid=%d,sdevid=%d\n", from, p, fdev, sdev);
        paneCaption(from, nullptr);
        paneCaption(p, nullptr);
        const DevicePtr first = fdev >= 0 ? m_store.device(fdev) : nullptr;
        const DevicePtr second = sdev >= 0 ? m_store.device(sdev) : nullptr;
        if (first && first->player != -1) {
            first->paneIndex = int16_t(p);
            MMPlayer_ResetWnd(first->player, m_paneWindows[std::size_t(p)]);
            paneCaption(p, first.get());
        }
        if (second && second->player != -1) {
            second->paneIndex = int16_t(from);
            MMPlayer_ResetWnd(second->player, m_paneWindows[std::size_t(from)]);
            paneCaption(from, second.get());
        }
    }
    // Called before m_framedPane is reassigned, so the old frame gets erased.
    DrawSelection(p, m_framedPane);
    m_selectedPane = m_framedPane = p;
    // Audio follows the selection only while unmuted and only when the new pane holds a device.
    if (DeviceInPane(p) >= 0 && !m_audioMuted) ApplyAudioSelection();
    m_dragging = false;
}

void LiveAv::OnLButtonDblClk(const QPoint& point) {
    const int p = PaneAtPoint(point);
    if (p < 0) return;
    Trace("LiveAv::OnLButtonDblClk isMax:%d\n", int(m_isMax));
    // A double click toggles: from maximised, the saved layout and area come back; otherwise the
    // clicked pane is maximised.
    if (m_isMax) {
        Layout(m_layoutCount, m_layoutArea);
        DrawSelection(p, m_framedPane);
    } else {
        SetOneWinMax(p);
    }
    m_selectedPane = m_framedPane = p;
    update();
}

void LiveAv::OnRButtonUp(const QPoint& point) {
    const int p = PaneAtPoint(point);
    if (p < 0) return;
    // A right click selects like a left release, but the menu appears only for a pane whose device
    // is live.
    m_selectedPane = p;
    DrawSelection(p, m_framedPane);
    m_framedPane = p;
    const int device = DeviceInPane(p);
    if (device < 0) return;
    if (!m_audioMuted) ApplyAudioSelection();
    const DevicePtr dev = m_store.device(device);
    if (dev && dev->liveOn)
        showContextMenu(BuildPaneMenu(device), mapToGlobal(point),
                        [this, device](int id) { RunPaneCommand(device, id); });
}

void LiveAv::OnChildMessage(int message, int wParam, int lParam) {
    // Anything other than a close message from a close button with a pane in 0..15 is ignored.
    if (message != kPaneCloseMessage || wParam != kPaneCloseId || lParam < 0 || lParam >= kPaneCount) return;
    CloseAVByPane(lParam);
}

void LiveAv::OnCommand(int id) {
    if (const int n = layoutOfCommand(id)) {
        // Changing the layout always returns to the first page.
        m_page = 0;
        Layout(n, m_videoArea);
        return;
    }
    switch (id) {
    case kIdAddDevice:
        if (m_actions.showDeviceManager) {
            m_actions.showDeviceManager(this);
            FillTree();
        }
        break;
    case kIdPreviousPage:
        // Below page 0 the page is clamped back to 0 without relayout.
        if (--m_page >= 0)
            Layout(m_layoutCount, m_videoArea);
        else
            m_page = 0;
        break;
    case kIdNextPage:
        m_page = NextPage(m_page, m_layoutCount);
        Layout(m_layoutCount, m_videoArea);
        break;
    case kIdAudio:
        // Muting affects every player at once; unmuting lets only the selected pane's device be
        // heard.
        m_audioMuted = !m_audioMuted;
        for (const DevicePtr& dev : m_store.devices())
            if (const int32_t player = dev->player; player != -1) MMPlayer_Mute(player, 1);
        if (!m_audioMuted) ApplyAudioSelection();
        break;
    default:
        break;
    }
}

void LiveAv::OnPtzDown(int buttonId) {
    if (m_selectedPane < 0) return;
    const int device = DeviceInPane(m_selectedPane);
    if (device < 0) return;
    // Byte 0 is the direction, byte 1 the speed, and the rest are zero; the initial 255 is
    // overwritten below.
    uint8_t command[8] = {255, uint8_t(kPtzSpeed), 0, 0, 0, 0, 0, 0};
    command[0] = ptzDirection(buttonId);
    // An id without a direction sends nothing.
    if (command[0] == 255) return;
    SendIOCtrl(m_store, device, IOTYPE_USER_IPCAM_PTZ_COMMAND, command, sizeof command, true);
}

void LiveAv::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonDown(e->position().toPoint());
}

void LiveAv::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonUp(e->position().toPoint());
    if (e->button() == Qt::RightButton) OnRButtonUp(e->position().toPoint());
}

void LiveAv::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(e->position().toPoint());
}

void LiveAv::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonDblClk(e->position().toPoint());
}

void LiveAv::SetLiveActions(LiveActions actions) {
    m_actions = std::move(actions);
    // The frame environment keeps its own copy of recordFrame, so a new recording step takes
    // effect only through another call here.
    m_frameEnv.record = m_actions.recordFrame;
    // The add-device button leads to a dialog of its own: usable once it is there.
    Button(kIdAddDevice)->setEnabled(bool(m_actions.showDeviceManager));
}

void LiveAv::SetConfirm(std::function<bool(const QString&, const QString&)> confirm) {
    // The function must return true for Ok; it replaces the default question box.
    m_confirm = std::move(confirm);
}

} // namespace pelorin
