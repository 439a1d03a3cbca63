// TfPrincipal: the window as a whole. Its construction (each page builds
// and wires itself in tab_*.cpp, one file per page), the tables and the
// administrator's rules it owns, the login state, the start-up steps, the
// keyboard and closing.
#include "app/window/Principal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/BrixLed.h"
#include "app/core/cipher_key.h"
#include "app/core/conf_rules.h"
#include "app/core/ini_file.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/error_report.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace app {

namespace {
// Alt (not AltGr, which arrives as Ctrl+Alt on some systems) with a key
// that would type a character.
bool IsAltChord(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers();
  return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) &&
         !key.text().isEmpty() && key.text().front().isPrint();
}
}  // namespace

TfPrincipal::TfPrincipal(TDialogs& dialogs, const platform::TClock& clock,
                         TFolders folders, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      clock_(clock),
      folders_(std::move(folders)),
      admin_dialogs_(dialogs, this) {
  setObjectName(QStringLiteral("fPrincipal"));
  setWindowTitle(ApplicationTitle());
  setFont(AppFont("MS Sans Serif", 11));
  resize(370, 488);
  SetErrorReport([this](const std::exception& error) {
    dialogs_.ShowException(this, FromAnsi(error.what()));
  });
  CreateTables();
  CreateAdmin();
  settle_timer_ = new QTimer(this);
  settle_timer_->setSingleShot(true);
  settle_timer_->setInterval(kSettleDelayMs);
  connect(settle_timer_, &QTimer::timeout, this, [this] { SettlePunches(); });

  PageControl1 = new TPageControl(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window height is set by the branding, not by the tallest page.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(PageControl1);
  tabMarcar = new QWidget;
  tabMov = new QWidget;
  tabFunc = new QWidget;
  tabCadastro = new QWidget;
  tabConf = new QWidget;
  tabMarcar->setObjectName(QStringLiteral("tabMarcar"));
  tabMov->setObjectName(QStringLiteral("tabMov"));
  tabFunc->setObjectName(QStringLiteral("tabFunc"));
  tabCadastro->setObjectName(QStringLiteral("tabCadastro"));
  tabConf->setObjectName(QStringLiteral("tabConf"));
  BuildPunchPage();
  BuildMovPage();
  BuildPeoplePage();
  BuildPersonPage();
  BuildConfPage();
  PageControl1->AddPage(tabMarcar, QStringLiteral("&Ponto"), true);
  PageControl1->AddPage(tabMov, QStringLiteral("&Movimento"), true);
  PageControl1->AddPage(tabFunc, QStringLiteral("P&essoas"), true);
  // Pages without tabs: only the program opens them.
  PageControl1->AddPage(tabCadastro, QStringLiteral("tabCadastro"), false);
  PageControl1->AddPage(tabConf, QStringLiteral("tabConf"), false);
  PageControl1->OnShow = [this](QWidget* page) { PageShown(page); };
  PageControl1->OnHide = [this](QWidget* page) { PageLeft(page); };
  qApp->installEventFilter(this);
  FormCreate();
  // Centred on the screen, at the height the branding gave it: without a
  // window manager (a kiosk session) nobody else places the window.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen->availableGeometry()));
  }
}

TfPrincipal::~TfPrincipal() {
  destroying_ = true;
  qApp->removeEventFilter(this);
  SetErrorReport(nullptr);
  // The controls go first: closing the tables would otherwise tell them.
  delete PageControl1;
  PageControl1 = nullptr;
  dsPessoas.SetDataSet(nullptr);
  dsMov.SetDataSet(nullptr);
  dsConf.SetDataSet(nullptr);
}

void TfPrincipal::CreateTables() {
  // The declarations (fields, masks, indexes, insert hooks) are those of
  // TTableSet; the folder is set at the first activation.
  dsPessoas.SetDataSet(&tables_.pessoas);
  dsMov.SetDataSet(&tables_.mov);
  dsConf.SetDataSet(&tables_.conf);
}

void TfPrincipal::CreateAdmin() {
  access_ = std::make_unique<TAccessControl>(tables_.pessoas, BrixCripto,
                                             admin_dialogs_);
  access_->on_logged_in = [this](bool logged_in) {
    DBGrid2->setEnabled(logged_in);
    DBNavigator2->setEnabled(logged_in);
    DBGrid1->setEnabled(logged_in);
    Panel1->setEnabled(logged_in);
    GroupBox8->setEnabled(logged_in);
    BrixLed1->SetIsOn(logged_in);
  };
  people_ = std::make_unique<TPeopleRules>(tables_.pessoas, tables_.conf,
                                           admin_dialogs_);
}

void TfPrincipal::ReadCipherKey() {
  // The key is a setting of the installation, kept beside the branding.
  const std::string ini_path = folders_.config_dir + kBrandingFileName;
  std::string setting;
  if (platform::FileExists(ini_path)) {
    setting = TIniFile::FromFile(ini_path).ReadString(kCipherKeySection,
                                                      kCipherKeyName, "");
  }
  BrixCripto.SetKey(CipherKeyFromSetting(setting));
}

void TfPrincipal::OnClick(QAbstractButton* button,
                          void (TfPrincipal::*handler)()) {
  Wire(button, &QAbstractButton::clicked, handler);
}

void TfPrincipal::PauseKeyPreviewIn(TDBGrid* grid) {
  connect(grid, &TDBGrid::entered, this, [this] { key_preview_ = false; });
  connect(grid, &TDBGrid::exited, this, [this] { key_preview_ = true; });
}

bool TfPrincipal::Guard(const std::function<void()>& action) {
  return RunReported(action);
}

// ---- Login state ----

void TfPrincipal::SetLoggedIn(bool logged_in) {
  access_->SetLoggedIn(logged_in);
}

bool TfPrincipal::LoggedIn() const { return Panel1->isEnabled(); }

void TfPrincipal::Login() { access_->Login(); }

// ---- Creation, activation, closing ----

void TfPrincipal::FormCreate() {
  PageControl1->SetActivePage(tabMarcar);
  // tabCadastro and tabConf were added without tabs.
  SetLoggedIn(false);
  Guard([this] { ReadCipherKey(); });
  Guard([this] { LoadBranding(); });
}

void TfPrincipal::FormActivate() {
  // Activation comes again after every dialog and every return from another
  // program; the start-up steps run once, as the tables cannot move while
  // open.
  if (activated_) return;
  activated_ = true;
  if (const std::string planted = FirstNotRegular(folders_.data_dir);
      !planted.empty()) {
    throw platform::Exception(NotRegularText(planted));
  }
  if (const std::string refused = FirstNotWritable(folders_.data_dir);
      !refused.empty()) {
    throw platform::Exception(NotWritableText(refused));
  }
  tables_.SetFilePath(folders_.data_dir);
  tables_.Open();
  EnsureConfRecord();
  const std::int32_t tamanho = tables_.conf.FieldByName("TAMANHO").AsInteger();
  edTamanho->setText(QString::fromStdString(CardLengthText(tamanho)));
  SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
  ShowLastPunch();
  edCartao->setFocus();
}

// A stored punch is on the disk when its post returns (durable tables); the
// index of the punch table follows here, a moment after the last punch, so
// that a quick run of punches does not wait for it. A power cut before then
// costs the index a rebuild at the next start, never a punch. The window
// never waits for it: an index another program is changing is tried again
// after the same delay. A push that fails leaves the index marked for that
// rebuild: nothing to tell the user.
void TfPrincipal::SettlePunches() {
  try {
    if (!tables_.mov.FlushToDisk(false)) settle_timer_->start();
  } catch (const pager::EDbfError&) {
  }
}

void TfPrincipal::FormClose() {
  tables_.pessoas.Close();
  tables_.mov.Close();
}

bool TfPrincipal::HasUnsavedChanges() const {
  for (const storage::TDbf* table :
       {&tables_.pessoas, &tables_.mov, &tables_.conf}) {
    if (table->State() == db::dsEdit || table->State() == db::dsInsert) {
      return true;
    }
  }
  return DBGrid2->EditorOpen();
}

bool TfPrincipal::FormCloseQuery() {
  if (!HasUnsavedChanges()) return true;
  switch (dialogs_.AskSave(
      this, QStringLiteral("Há alterações que não foram gravadas. Gravar "
                           "antes de sair?"))) {
    case saCancel:
      return false;
    case saSave:
      // A post that fails keeps the window open on what was typed.
      return Guard([this] {
        DBGrid2->CommitEditor();
        for (storage::TDbf* table :
             {&tables_.pessoas, &tables_.mov, &tables_.conf}) {
          if (table->State() == db::dsEdit || table->State() == db::dsInsert) {
            table->Post();
          }
        }
      });
    case saDiscard:
      DBGrid2->CancelEditor();
      return Guard([this] {
        for (storage::TDbf* table :
             {&tables_.pessoas, &tables_.mov, &tables_.conf}) {
          if (table->State() == db::dsEdit || table->State() == db::dsInsert) {
            table->Cancel();
          }
        }
      });
  }
  return false;
}

void TfPrincipal::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  Guard([this] { FormClose(); });
  QWidget::closeEvent(event);
}

bool TfPrincipal::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    Guard([this] { FormActivate(); });
  } else if (event->type() == QEvent::Show && !activated_) {
    // Without a window manager (a kiosk X session) a shown window may never
    // be activated; the start-up steps must run all the same, once.
    QTimer::singleShot(0, this, [this] { Guard([this] { FormActivate(); }); });
  }
  return QWidget::event(event);
}

bool TfPrincipal::eventFilter(QObject* watched, QEvent* event) {
  if (destroying_) return false;
  if (watched == edRelogio && event->type() == QEvent::FocusOut) {
    Guard([this] { edRelogioExit(); });
  }
  if (watched == lblLogo && event->type() == QEvent::Resize) {
    lblEmpresa->setGeometry(0, lblLogo->height() - 18, lblLogo->width(), 18);
  }
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (QueueCardKey(target, *key)) return true;
    // An Alt chord that reaches a widget matched no mnemonic (those are
    // shortcuts, handled before the key is delivered): it is no text.
    if (IsAltChord(*key)) return true;
    if (target->window() == this) {
      if (key->modifiers() == Qt::NoModifier ||
          key->modifiers() == Qt::KeypadModifier) {
        return FormKeyPress(target, key->key());
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TfPrincipal::FormKeyPress(QWidget* target, int key) {
  (void)target;
  if (!key_preview_ || (key != Qt::Key_Return && key != Qt::Key_Enter)) {
    return false;
  }
  focusNextChild();
  return true;
}

// ---- Pages ----

void TfPrincipal::PageShown(QWidget* page) {
  if (page == tabMarcar) {
    edCartao->setFocus();
  } else if (page == tabMov) {
    tabMovShow();
  } else if (page == tabFunc) {
    tabFuncShow();
  } else if (page == tabConf) {
    tabConfShow();
  }
}

void TfPrincipal::PageLeft(QWidget* page) {
  if (page == tabConf) tabConfExit();
  if (page == tabCadastro) tabCadastroExit();
}

}  // namespace app
