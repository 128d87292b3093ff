#pragma once

#include "convert/ConversionObserver.h"
#include "queue/MainWindow.h"

#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QCursor>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace varomel {

class FileQueue;
class QueueView;
class RunControl;
class StyleSheetSkin;
struct AppEnvironment;

// The main window: it owns the controls and wires their events to the handlers, which live
// in the subsystem folders.
class Form1 final : public QWidget, public MainWindow, public ConversionObserver {
    Q_OBJECT

public:
    explicit Form1(AppEnvironment& env, QWidget* parent = nullptr);
    ~Form1() override;

    // MainWindow
    FileQueue& queue() override { return *m_queue; }
    QString outputFolderText() const override;
    void setOutputFolderText(const QString& text) override;
    int pointerCode() const override { return m_pointerCode; }
    void setPointerCode(int code) override;
    double progressValue() const override { return m_progress; }
    void setProgressValue(double value) override;
    bool isShown() const override { return isVisible(); }
    QObject* qobject() override { return this; }

    // ConversionObserver: the pointer, the progress bar and the boxes.
    void runRefused(RunRefusal why, const QString& message) override;
    void busyChanged(bool busy) override;
    void progressChanged(double percent) override;
    void fileFailed(const RunFailure& failure) override;
    void runEnded(const RunSummary& summary) override;

    // Converts the queue into the output folder; does nothing while a run is active.
    QCoro::Task<> convertQueue();

    // The custom pointer picture that pointer code 99 shows.
    void setHandCursor(std::optional<QCursor> cursor);
    bool hasHandCursor() const { return m_handCursor.has_value(); }

    // Creates the queue's single column (part of the load sequence).
    void createQueueColumn();

    // The window's skin engine (invisible), restyling it when a skin file is found.
    StyleSheetSkin& skinFramework1() const { return *m_skinFramework1; }

    // The splash screen, once hidden, is kept until the program ends.
    void keepSplash(std::unique_ptr<QWidget> splash);
    QWidget* splash() const { return m_splash.get(); }

    QueueView* listView() const { return m_list; }
    QLineEdit* text1() const { return m_text1; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QGroupBox* frame1() const { return m_frame1; }
    QPushButton* pushButton(int number) const;
    const std::shared_ptr<RunControl>& runControl() const { return m_run; }

Q_SIGNALS:
    // The window was closed: the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void applyFonts();
    void setTabOrder();
    void wireEvents();
    void wireHoverRules();
    void applyPointer();
    void removeMarkedRow();
    void showRunActive(bool active);

    AppEnvironment& m_env;
    FileQueue* m_queue = nullptr;
    QueueView* m_list = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QPushButton* m_button1 = nullptr;
    QPushButton* m_button2 = nullptr;
    QPushButton* m_button3 = nullptr;
    QPushButton* m_button4 = nullptr;
    QPushButton* m_button7 = nullptr;
    QPushButton* m_button8 = nullptr;
    int m_pointerCode = PointerCode::Default;
    double m_progress = 0.0;
    std::optional<QCursor> m_handCursor;
    std::shared_ptr<RunControl> m_run;
    StyleSheetSkin* m_skinFramework1 = nullptr; // made last: the controls may use its style
    std::unique_ptr<QWidget> m_splash;
};

} // namespace varomel
