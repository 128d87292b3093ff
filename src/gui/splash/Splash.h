#pragma once

#include "splash/SplashLayout.h"

#include <array>
#include <memory>
#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace varomel {

class SettingsStore;
struct AppEnvironment;

// The splash window: a borderless white window with the picture, the check box "Hide this
// at next startup" below it and a red one-pixel frame along its edges.
class Splash final : public QWidget {
    Q_OBJECT

public:
    Splash(const QImage& picture, SettingsStore& settings);

    const SplashLayout& layoutInTwips() const { return m_layout; }
    QLabel* image1() const { return m_image1; }
    QCheckBox* check1() const { return m_check1; }
    QWidget* line(int number) const { return m_lines.at(number - 1); } // 1 to 4

    // Stores the check box's state at every click: "1" ticked, "0" not.
    void storeSplashChoice();

private:
    void createImage(const QImage& picture);
    void createLines();
    void createCheckBox();

    SettingsStore& m_settings;
    SplashLayout m_layout;
    QLabel* m_image1 = nullptr;
    QCheckBox* m_check1 = nullptr;
    std::array<QWidget*, 4> m_lines{};
};

// Shows the first picture of the folder "Splash" for the splash duration, centred on the
// screen, unless "ShowAgain" holds a number other than 0 (text that is no number counts as
// 0). Gives back the hidden window, which the caller keeps until the program ends; nothing
// when nothing was shown: no picture folder, no plain file, or a first file that is no
// picture (said on the diagnostic output).
QCoro::Task<std::unique_ptr<Splash>> showSplash(AppEnvironment& env);

} // namespace varomel
