// TfPrincipal: the movements page, branding and help.
#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include "app/Principal.h"
#include "app/branding.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/text_codec.h"
#include "app/ini_file.h"
#include "db/dataset.h"
#include "platform/files.h"

namespace app {

void TfPrincipal::tabMovShow() {
  tables_.mov.Last();
  Login();
}

void TfPrincipal::LoadBranding() {
  const std::string ini_path = folders_.config_dir + kBrandingFileName;
  bool loaded = false;
  if (platform::FileExists(ini_path)) {
    const TIniFile ini = TIniFile::FromFile(ini_path);
    const std::string logo =
        ini.ReadString("REGISTRO", "NOMELOGO", "Logo.jpg").substr(0, 255);
    lblEmpresa->setText(FromAnsi(ini.ReadString("REGISTRO", "EMPRESA", "")));
    QPalette empresa = lblEmpresa->palette();
    empresa.setColor(QPalette::Window,
                     ColorFromValue(HexToColor(
                         ini.ReadString("CORES", "FUNDO_EMPRESA", "fffffff"))));
    empresa.setColor(QPalette::WindowText,
                     ColorFromValue(HexToColor(
                         ini.ReadString("CORES", "FONTE_EMPRESA", "000000"))));
    lblEmpresa->setPalette(empresa);
    QPalette panel = lblLogo->palette();
    panel.setColor(QPalette::Window,
                   ColorFromValue(HexToColor(
                       ini.ReadString("CORES", "FUNDO_LOGO", "ffffff"))));
    lblLogo->setPalette(panel);
    // A relative logo name counts from the current folder, else from the
    // folder of PONTO.INI (an installed copy has no folder of its own).
    std::string logo_path = logo;
    if (!platform::FileExists(logo_path) && !logo.empty() &&
        logo.front() != '/') {
      logo_path = folders_.config_dir + logo;
    }
    if (platform::FileExists(logo_path)) {
      try {
        QImage picture = LoadPicture(logo_path);
        imgLogo->setPixmap(QPixmap::fromImage(picture));
        imgLogo->resize(picture.size());
        loaded = true;
      } catch (const platform::EFOpenError& error) {
        dialogs_.Information(this, FromAnsi(error.what()));
      }
    }
  }
  lblLogo->setVisible(loaded);
  if (loaded) {
    lblLogo->setFixedHeight(imgLogo->height() + 20);
    imgLogo->move(width() / 2 - imgLogo->width() / 2, 2);
    resize(width(), lblLogo->height() + 360);
  } else {
    resize(width(), 360);
  }
}

void TfPrincipal::btAjudaClick() {
  // The desktop reports failure only through the result, which tells a
  // missing help file from nothing else: it is not looked at.
  dialogs_.ShellOpen(this, QStringLiteral("Open"),
                     QString::fromStdString(folders_.config_dir + kHelpFileName));
}

}  // namespace app
