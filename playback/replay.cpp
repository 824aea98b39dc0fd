// The page's controls, their places and its window-level events.
#include "playback/replay.h"

#include "app/strings.h"
#include "playback/replay_hooks.h"
#include "playback/xdatapack.h"
#include "ui/gdipbutton.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

namespace pelorin {
namespace {

const QColor kDarkBackground(44, 44, 51);

QString text(int id) {
    return QString::fromUtf8(LoadString(id));
}

// Names each control by its decimal id, which is how Control finds it.
template <typename W> W* named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

struct ImageButtonSetup {
    int id, mainImage, alternateImage, toolTip;
};
// Rows line up by index with the targets array in createControls. A toolTip of 0 sets no tooltip.
constexpr ImageButtonSetup kImageButtons[] = {
    {RePlay::IDC_OPEN_FILE, 187, 186, 0}, {RePlay::IDC_AUDIO, 189, 188, 0},
    {RePlay::IDC_SLOWPLAY, 191, 190, 0},  {RePlay::IDC_PLAY, 214, 151, 6086},
    {RePlay::IDC_FASTPLAY, 193, 192, 0},  {RePlay::IDC_STOP, 195, 194, 6087},
};

} // namespace

RePlay::RePlay(ClientInfo& store, QWidget* parent) : QWidget(parent), m_devices(store) {
    setObjectName(QString::number(kDialogId));
    // autoFillBackground makes the page paint itself with the palette's Window colour.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kDarkBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    // createControls must run first: it builds m_display, which the remote player draws on, and
    // the widgets that layOut places.
    createControls();
    m_remote.setDisplay(m_display);
    layOut();

    // File type index 0 is remote files, matching m_fileType. The three record type rows follow
    // RecordFilter's order, 0 to 2.
    m_fileTypeBox->addItems({text(6091), text(6092)});
    m_fileTypeBox->setCurrentIndex(0);
    m_recordTypeBox->addItems({text(6093), text(6094), text(6095)});
    m_recordTypeBox->setCurrentIndex(0);
    m_fileType = kRemoteFiles;
    RefreshDevices();

    // activated fires only on a user's choice, so the setCurrentIndex calls above do not run the
    // handlers.
    connect(m_deviceBox, &QComboBox::activated, this, &RePlay::OnDeviceChanged);
    connect(m_fileTypeBox, &QComboBox::activated, this, &RePlay::OnFileTypeChanged);
    connect(m_recordTypeBox, &QComboBox::activated, this, &RePlay::OnRecordTypeChanged);
    connect(m_searchButton, &QPushButton::clicked, this, &RePlay::OnSearch);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnRecordActivated(item); });
    connect(m_playButton, &QAbstractButton::clicked, this, &RePlay::OnPlay);
    connect(m_slow, &QAbstractButton::clicked, this, &RePlay::OnSlowPlay);
    connect(m_fast, &QAbstractButton::clicked, this, &RePlay::OnFastPlay);
    connect(m_stop, &QAbstractButton::clicked, this, &RePlay::StopPlayback);
    connect(m_openFile, &QAbstractButton::clicked, this, &RePlay::OnOpenFile);
    connect(m_slider, &QSlider::sliderReleased, this, &RePlay::OnSliderReleased);
    // A click on the groove or a key moves the slider without a drag: it
    // seeks as well, once the slider has taken its new value.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // A drag sends SliderMove actions while the handle is down. Both are left to
        // sliderReleased, so a drag seeks only once.
        if (action != QAbstractSlider::SliderMove && !m_slider->isSliderDown())
            QTimer::singleShot(0, this, &RePlay::OnSliderReleased);
    });
    connect(&m_timer, &QTimer::timeout, this, &RePlay::OnTimer);
    connect(&m_localTimer, &QTimer::timeout, this, &RePlay::OnLocalTimer);
    m_timer.start(kTimerMs);
    // Registered last, so engine calls only reach a page whose members are all built.
    AttachReplayPage(this);
}

RePlay::~RePlay() {
    // No engine call reaches the page once this returns.
    DetachReplayPage(this);
    m_timer.stop();
    m_localTimer.stop();
    // Reception ends before the player closes, so a late key frame cannot open a new player.
    m_remote.stopReceiving();
    m_remote.closePlayer();
    m_local.release();
}

void RePlay::createControls() {
    const auto label = [this](int id, const QString& caption) {
        // Labels are drawn white on the page's dark background.
        auto* l = named(new QLabel(caption, this), id);
        l->setStyleSheet("color: white; background: transparent;");
        return l;
    };
    label(IDC_DEVICE_LABEL, text(6089))->setGeometry(5, 8, 75, 20);
    label(IDC_FILE_TYPE_LABEL, text(6096))->setGeometry(5, 33, 75, 20);
    label(IDC_RECORD_TYPE_LABEL, text(6097))->setGeometry(5, 58, 75, 20);
    m_deviceBox = named(new QComboBox(this), IDC_DEVICES);
    m_deviceBox->setGeometry(80, 5, 165, 22);
    m_fileTypeBox = named(new QComboBox(this), IDC_FILE_TYPE);
    m_fileTypeBox->setGeometry(80, 30, 165, 22);
    m_recordTypeBox = named(new QComboBox(this), IDC_RECORD_TYPE);
    m_recordTypeBox->setGeometry(80, 55, 165, 22);

    m_calendar = new CXDataPack(this);
    // This first geometry is replaced by layOut.
    m_calendar->setGeometry(0, 0, 100, 100);
    m_calendar->show();

    m_searchButton = named(new QPushButton(text(6098), this), IDC_SEARCH);
    m_list = named(new QTreeWidget(this), IDC_RECORDS);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({text(6099)});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft);
    m_list->setColumnWidth(0, 220);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows cannot be edited, so a double click plays a row instead of editing it.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_progress = label(IDC_PROGRESS_TEXT, QString());
    m_progress->setWordWrap(true);
    m_progress->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_gotoLabel = label(IDC_GOTO_LABEL, QString());
    m_gotoEdit = named(new QLineEdit(this), IDC_GOTO_EDIT);
    m_gotoButton = named(new QPushButton(this), IDC_GOTO_PAGE);
    // The go-to controls are built and then hidden; Control still finds them by id.
    for (QWidget* hidden : {static_cast<QWidget*>(m_gotoLabel), static_cast<QWidget*>(m_gotoEdit),
                            static_cast<QWidget*>(m_gotoButton)})
        hidden->hide();

    m_display = named(new QWidget(this), IDC_DISPLAY);
    m_display->setAutoFillBackground(true);
    QPalette black = m_display->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_display->setPalette(black);
    // Releases on the display go through eventFilter to the close-video menu.
    m_display->installEventFilter(this);

    m_positionLabel = label(IDC_POSITION_LABEL, QStringLiteral("0"));
    m_durationLabel = label(IDC_DURATION_LABEL, QString());
    m_slider = named(new QSlider(Qt::Horizontal, this), IDC_SLIDER);
    // An empty range keeps the slider at 0.
    m_slider->setRange(0, 0);

    CGdipButton** targets[] = {&m_openFile, &m_audio, &m_slow, &m_playButton, &m_fast, &m_stop};
    for (std::size_t i = 0; i < std::size(kImageButtons); ++i) {
        const ImageButtonSetup& setup = kImageButtons[i];
        auto* button = named(new CGdipButton(this), setup.id);
        button->LoadMainImage(setup.mainImage, "PNG");
        button->LoadAlternateImage(setup.alternateImage, "PNG");
        if (setup.toolTip) button->SetToolTip(setup.toolTip);
        *targets[i] = button;
    }
    // The sound of a playback is always on: the AUDIO button has nothing
    // to switch, and Open File serves local files only.
    m_audio->setEnabled(false);
    m_openFile->setEnabled(false);
}

void RePlay::layOut() {
    // Returns when it runs before createControls has built the controls.
    if (!m_searchButton) return;
    // For a 1000 by 700 page: the list is 350 high, the display is 745 by 600, the slider is 615
    // wide at y 610, and the buttons are 60 by 60 at y 635. std::max keeps every size at 0 or more
    // on a small page.
    const int w = width(), h = height();
    m_calendar->setGeometry(5, 80, 240, 160);
    m_searchButton->setGeometry(20, 250, 200, 30);
    m_list->setGeometry(5, 290, 240, std::max(0, h - 350));
    m_progress->setGeometry(5, h - 53, 240, 40);
    m_gotoLabel->setGeometry(5, h - 20, 40, 20);
    m_gotoEdit->setGeometry(45, h - 23, 40, 20);
    m_gotoButton->setGeometry(100, h - 23, 50, 20);
    m_display->setGeometry(250, 1, std::max(0, w - 255), std::max(0, h - 100));
    m_positionLabel->setGeometry(260, h - 90, 40, 20);
    m_durationLabel->setGeometry(w - 85, h - 90, 80, 20);
    m_slider->setGeometry(300, h - 90, std::max(0, w - 385), 20);
    // The buttons sit 65 apart from x 300, in the same order as kImageButtons.
    const int xs[] = {300, 365, 430, 495, 560, 625};
    CGdipButton* buttons[] = {m_openFile, m_audio, m_slow, m_playButton, m_fast, m_stop};
    for (std::size_t i = 0; i < std::size(buttons); ++i)
        buttons[i]->setGeometry(xs[i], h - 65, 60, 60);
}

void RePlay::resizeEvent(QResizeEvent*) {
    layOut();
}

QWidget* RePlay::Control(int id) const {
    // Looks up the child whose object name is the id; findChild returns nullptr when no child has
    // it.
    return findChild<QWidget*>(QString::number(id));
}

void RePlay::mouseReleaseEvent(QMouseEvent* event) {
    // Only a remote playback offers the menu, and only for a release inside the display's
    // rectangle, in page coordinates.
    if (event->button() == Qt::RightButton && m_remote.playing() &&
        m_display->geometry().contains(event->position().toPoint())) {
        showCloseVideoMenu(event->globalPosition().toPoint());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The display area and the player's picture inside it pass their right
// button release on to the page's menu.
bool RePlay::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event's delivery here; every other event goes to the default filter.
    if (watched == m_display && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && m_remote.playing()) {
            showCloseVideoMenu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelorin
