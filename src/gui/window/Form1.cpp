/*
 * Builds the fixed-size main window from twip geometry, wires its controls to handlers, and serves
 * as the observer of conversion runs. A shared RunControl decides whether the Start button starts
 * or cancels a run, and whether rows may be removed or the list cleared. One pointer code drives a
 * single cursor across every child control. The constructor builds the controls before it sets
 * fonts, tab order, wiring and looks, and creates the skin engine last. Closing or destroying the
 * window abandons any run.
 */
#include "window/Form1.h"

#include "base/AppEnvironment.h"
#include "convert/ConversionRun.h"
#include "convert/OutputFolder.h"
#include "convert/RunControl.h"
#include "errors/ErrorReport.h"
#include "folders/AddFolder.h"
#include "folders/DropFiles.h"
#include "look/HoverPointer.h"
#include "look/Legibility.h"
#include "look/PlainLookStyle.h"
#include "look/SkinEngine.h"
#include "look/Twips.h"
#include "look/WidgetLook.h"
#include "platform/desktop/Dialogs.h"
#include "queue/AddFiles.h"
#include "queue/FileListActions.h"
#include "queue/FileQueue.h"
#include "samples/SampleLoader.h"
#include "window/EnterKey.h"
#include "window/QueueView.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace varomel {

namespace {

// Client size in pixels by truncating division: 8040 / 15 = 536 and 5010 / 15 = 334.
constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 5010;

QPushButton* makeButton(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

// No maximize hint among the flags, so the fixed-size window offers no maximize button.
Form1::Form1(AppEnvironment& env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_env(env), m_queue(new FileQueue(this)), m_run(std::make_shared<RunControl>(env.opener)) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
    fillBackground(*this, Qt::white);
    createControls();
    applyFonts();
    setTabOrder();
    wireEvents();
    wireHoverRules();
    wearPlainLook(*this); // after the controls, which use the style until they go
    keepTextLegible(*this);
    m_skinFramework1 = new StyleSheetSkin(this);
}

// Does the same as closeEvent for a window destroyed without being closed.
Form1::~Form1() {
    m_run->abandon();
}

void Form1::createControls() {
    m_list = new QueueView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    // twipsRect truncates each value: 120 twips become 8 pixels, 7800 become 520, and 1815 become
    // 121.
    m_list->setGeometry(twipsRect(120, 120, 7800, 1815));
    m_list->setModel(m_queue);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setGeometry(twipsRect(120, 4470, 7800, 405));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);

    m_frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(twipsRect(120, 3000, 7800, 810));

    // Text1 and PushButton4 are children of the group box, so their twip offsets count from its
    // corner.
    m_text1 = new QLineEdit(m_frame1);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(twipsRect(240, 300, 6630, 345));

    m_button4 = makeButton(m_frame1, "PushButton4", "...", twipsRect(6960, 300, 600, 345));
    m_button1 = makeButton(this, "PushButton1", "Add OGG File(s)", twipsRect(120, 2040, 3840, 405));
    m_button3 = makeButton(this, "PushButton3", "Add All OGG File(s) In Folder",
                           twipsRect(4080, 2040, 3840, 405));
    m_button2 = makeButton(this, "PushButton2", kStartCaption, twipsRect(120, 3930, 7800, 405));
    m_button7 = makeButton(this, "PushButton7", "Clear List", twipsRect(120, 2550, 3840, 405));
    m_button8 = makeButton(this, "PushButton8", "Load Sample/Example Files",
                           twipsRect(4080, 2550, 3840, 405));
}

void Form1::applyFonts() {
    const QFont text = arialBold(9);
    // Setting the font on the window lets controls without their own font, such as the progress
    // bar, inherit it.
    setFont(text);
    for (QWidget* widget : {static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_frame1),
                            static_cast<QWidget*>(m_text1)})
        widget->setFont(text);
    // Buttons get a larger bold font than the rest of the window.
    for (QPushButton* button : {m_button1, m_button2, m_button3, m_button4, m_button7, m_button8})
        button->setFont(arialBold(11.25));
}

void Form1::setTabOrder() {
    const QList<QWidget*> order = {m_list,    m_progressBar, m_frame1,  m_text1,   m_button4,
                                   m_button1, m_button3,     m_button2, m_button7, m_button8};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void Form1::wireEvents() {
    // Double-click and the Delete key both remove the marked row, and removeMarkedRow refuses
    // while a run is active.
    connect(m_list, &QueueView::doubleClicked, this, &Form1::removeMarkedRow);
    connect(m_list, &QueueView::deletePressed, this, &Form1::removeMarkedRow);
    connect(m_list, &QueueView::filesDropped, this,
            [this](const QStringList& paths) { queueDroppedItems(paths, *this, m_env); });
    connect(m_text1, &QLineEdit::textChanged, this,
            [this](const QString& text) { storeOutputFolder(text, m_env); });
    connect(m_button1, &QPushButton::clicked, this, [this] { addChosenFiles(m_env, *m_queue); });
    // One button both starts and cancels; its caption follows activeChanged through showRunActive.
    connect(m_button2, &QPushButton::clicked, this, [this] {
        if (m_run->isActive())
            m_run->cancel();
        else
            convertQueue();
    });
    connect(m_run.get(), &RunControl::activeChanged, this, &Form1::showRunActive);
    connect(m_button3, &QPushButton::clicked, this, [this] { addFolderTree(*this, m_env); });
    connect(m_button4, &QPushButton::clicked, this, [this] { chooseOutputFolder(*this, m_env); });
    connect(m_button7, &QPushButton::clicked, this, [this] {
        if (!m_run->isActive())
            clearQueue(*m_queue);
    });
    connect(m_button8, &QPushButton::clicked, this, [this] { loadSamples(*this, m_env); });
    // Every push button answers Return and keypad Enter.
    for (QPushButton* button : {m_button1, m_button2, m_button3, m_button4, m_button7, m_button8})
        pressOnEnter(*button);
}

// Rows stay while a run works through them; adding is still allowed.
void Form1::removeMarkedRow() {
    // Rows are checked here, not at the button, because removal comes from the list view's own
    // events.
    if (!m_run->isActive())
        m_queue->removeAt(m_list->markedPosition());
}

// While a run is active, "Start Converting" cancels it and "Clear List" is unavailable.
void Form1::showRunActive(bool active) {
    m_button2->setText(QString::fromLatin1(active ? kCancelCaption : kStartCaption));
    // Clear List is disabled, and its click handler checks the run as well.
    m_button7->setEnabled(!active);
}

void Form1::wireHoverRules() {
    auto* hover = new HoverPointer(*this, this);
    hover->watch(this, HoverPointer::Rule::Default);
    for (QWidget* control : {static_cast<QWidget*>(m_frame1), static_cast<QWidget*>(m_text1),
                             static_cast<QWidget*>(m_list)})
        hover->watch(control, HoverPointer::Rule::Default);
    for (QPushButton* button : {m_button1, m_button2, m_button3, m_button4, m_button7, m_button8})
        hover->watch(button, HoverPointer::Rule::Hand);
    // The progress bar gets a rule of its own, unlike the other controls.
    hover->watch(m_progressBar, HoverPointer::Rule::NoHandler);
}

QCoro::Task<> Form1::convertQueue() {
    // The output folder is handed over as a callable, so it is resolved from the text box when the
    // run asks, not at click time.
    return varomel::convertQueue(
        {*m_queue, [this] { return outputFolderUsed(outputFolderText(), m_env); }}, m_env, m_run,
        *this);
}

void Form1::runRefused(RunRefusal why, const QString& message) {
    // Only an empty queue gets a plain OK box; every other refusal gets a warning box.
    m_env.dialogs.messageBox(message, QString(),
                             why == RunRefusal::NothingQueued ? BoxStyle::Ok : BoxStyle::OkWarning);
}

void Form1::busyChanged(bool busy) {
    // Every busy change goes through setPointerCode, which skips repeats.
    setPointerCode(busy ? PointerCode::Busy : PointerCode::Default);
}

void Form1::progressChanged(double percent) {
    // Routed through setProgressValue so the stored value and the bar stay in step.
    setProgressValue(percent);
}

void Form1::fileFailed(const RunFailure& failure) {
    showErrorReport(m_env.dialogs, failure.text, failure.source, failure.reportNumber);
}

void Form1::runEnded(const RunSummary& summary) {
    // "~/out" or "out" in the box names no folder a person could look up: the closing box
    // names it.
    const QString used = outputFolderUsed(outputFolderText(), m_env);
    // The resolved folder is named only when it differs from the typed text; otherwise an empty
    // string is passed.
    m_env.dialogs.messageBox(closingMessage(summary, used == outputFolderText() ? QString() : used),
                             QString(), BoxStyle::Ok);
}

// Numbers 5 and 6 have no button, and any number outside 1 to 4, 7 and 8 gives nullptr.
QPushButton* Form1::pushButton(int number) const {
    switch (number) {
    case 1:
        return m_button1;
    case 2:
        return m_button2;
    case 3:
        return m_button3;
    case 4:
        return m_button4;
    case 7:
        return m_button7;
    case 8:
        return m_button8;
    default:
        return nullptr;
    }
}

QString Form1::outputFolderText() const {
    return m_text1->text();
}

void Form1::setOutputFolderText(const QString& text) {
    m_text1->setText(text);
}

void Form1::setProgressValue(double value) {
    m_progress = value;
    // The bar truncates while progressValue keeps the fraction: 99.9 shows as 99 but reads back as
    // 99.9.
    m_progressBar->setValue(static_cast<int>(value));
}

void Form1::setPointerCode(int code) {
    // Every mouse move sets the code; only a change needs the controls' pointers redone.
    if (code == m_pointerCode)
        return;
    m_pointerCode = code;
    applyPointer();
}

void Form1::setHandCursor(std::optional<QCursor> cursor) {
    m_handCursor = std::move(cursor);
    // Reapplied at once, since the window may already show the hand code.
    applyPointer();
}

void Form1::applyPointer() {
    // Codes 11 and 99 show one pointer over the whole window and its controls; code 0 gives
    // every control back its own pointer (the text box its text cursor).
    const QList<QWidget*> children = findChildren<QWidget*>();
    if (m_pointerCode == PointerCode::Default) {
        unsetCursor();
        for (QWidget* child : children)
            child->unsetCursor();
        // Every child was unset above, so the text box's I-beam must be set again.
        m_text1->setCursor(Qt::IBeamCursor);
        return;
    }
    // Arrow is the fallback for codes other than Busy, and for Hand before any custom picture is
    // set.
    QCursor cursor(Qt::ArrowCursor);
    if (m_pointerCode == PointerCode::Busy)
        cursor = QCursor(Qt::WaitCursor);
    else if (m_pointerCode == PointerCode::Hand && m_handCursor)
        cursor = *m_handCursor;
    setCursor(cursor);
    for (QWidget* child : children)
        child->setCursor(cursor);
}

void Form1::keepSplash(std::unique_ptr<QWidget> splash) {
    // Any splash held before is deleted when it is replaced.
    m_splash = std::move(splash);
}

void Form1::createQueueColumn() {
    m_queue->setColumnHeader(QString::fromLatin1(kQueueColumnHeader));
    // The width is rounded to the nearest pixel, unlike twipsToPixels, which truncates: 100 twips
    // give 7 pixels here but 6 there.
    m_list->setColumnWidth(0, qRound(double(kQueueColumnWidthTwips) / kTwipsPerPixel));
}

void Form1::closeEvent(QCloseEvent* event) {
    // The program ends at once: a converter still running goes with it.
    m_run->abandon();
    event->accept();
    // Emitted after the event is accepted, so listeners see a window that is closing.
    Q_EMIT unloaded();
}

} // namespace varomel
