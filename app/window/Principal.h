// TfPrincipal: the time clock's one window. Five pages: the punch page
// (tabMarcar), the punches (tabMov), the people (tabFunc), and two pages
// only the program opens, the person and password forms (tabCadastro) and
// the settings (tabConf). The window owns the three tables (pessoas, mov,
// conf; app/core/tables.h), their data sources, the cipher of the access
// password and the administrator's rules (app/core/).
//
// Controls and handlers keep the names of the design (edCartao,
// edCartaoChange …); the controls are public so that tests can drive them
// as a user would. Everything modal goes through the injected TDialogs, the
// time through the injected clock; every handler runs under the default
// error report (TDialogs::ShowException), after which the window goes on.
#ifndef APP_WINDOW_PRINCIPAL_H_
#define APP_WINDOW_PRINCIPAL_H_

#include <QWidget>
#include <memory>
#include <string>

#include "app/core/BrixCriptografa.h"
#include "app/core/access_control.h"
#include "app/core/people_rules.h"
#include "app/core/punch_export.h"
#include "app/core/tables.h"
#include "app/window/dialogs.h"
#include "app/window/qt_admin_dialogs.h"
#include "db/datasource.h"
#include "platform/clock.h"

class QAbstractButton;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace app {

class TBrixLed;
class TIniFile;
struct TBranding;
class TBrixLinkLabel;
class TDateEdit;
class TDBEdit;
class TDBGrid;
class TDBNavigator;
class TDBRadioGroup;
class TDigitalClock;
class TPageControl;
class TUpDown;

// The help file, opened by the help button, and the branding file, both in
// the copy's settings folder (beside the program unless installed: see
// app/core/locations.h).
inline constexpr const char* kHelpFileName = "Tarniq.hlp";
inline constexpr const char* kBrandingFileName = "PONTO.INI";

class TfPrincipal : public QWidget {
  Q_OBJECT
 public:
  struct TFolders {
    std::string config_dir;  // PONTO.INI and the help file (trailing "/")
    std::string data_dir;    // the tables (trailing "/")
  };

  // Borrows `dialogs` and `clock`, which must outlive the window. The
  // tables are opened in `folders.data_dir` at the first activation. Runs
  // FormCreate.
  TfPrincipal(TDialogs& dialogs, const platform::TClock& clock,
              TFolders folders, QWidget* parent = nullptr);
  ~TfPrincipal() override;

  // ---- Window handlers ----
  void FormCreate();
  // The start-up steps; they run on the first activation only.
  void FormActivate();
  void FormClose();
  // Whether a form or a cell holds what was not stored; then asks whether
  // to store it (Sim), drop it (Não) or stay (Cancelar). False keeps the
  // window open.
  bool HasUnsavedChanges() const;
  bool FormCloseQuery();
  // Enter moves the focus on as Tab does (while key preview is on).
  bool FormKeyPress(QWidget* target, int key);
  void btAtualizaClick();

  // ---- Punch page ----
  void edCartaoChange();
  void UpDown1Click();
  void ShowLastPunch();
  void EnsureConfRecord();
  // The card length of the punch field; 0 means no limit.
  int CardLength() const { return card_length_; }

  // ---- Settings page ----
  void btConfigClick();
  void tabConfShow();
  void tabConfExit();
  void btGravar2Click();
  void btCancelClick();
  void dbLimiteEnter(QObject* sender);
  void dbLimiteExit(QObject* sender);
  void ShowLimitWindows();
  void SetConfDefaults();
  // The window-bound label an edit highlights, by the edit's name.
  QLabel* LimitLabelFor(QObject* sender) const;

  // ---- Movements page, exports, branding and help ----
  void tabMovShow();
  void btGerarClick();
  void btCSVClick();
  void edRelogioExit();
  // What the export group holds: the two dates (0 when empty), the clock
  // number and the employee filter.
  TExportOptions ExportOptions() const;
  void LoadBranding();
  // The two link labels from PONTO.INI ([LINKS] LOJA and SITE, branding.h);
  // one not configured is hidden.
  void LoadLinks(const TIniFile& ini);
  // Shows the logo `branding` names; false when there is none to show (a
  // missing file, named in the settings, is said). Throws what LoadPicture
  // throws for a damaged picture.
  bool LoadLogo(const TBranding& branding);
  void btAjudaClick();

  // ---- Login state and the password form ----
  // Enables the editing controls and switches the LED.
  void SetLoggedIn(bool logged_in);
  // Read from the enabled state of the people page's button panel.
  bool LoggedIn() const;
  // Asks for the access password unless the one entered last still holds,
  // then logs in or off.
  void Login();
  void btLogoffClick();
  void tabFuncShow();
  void AlterarSenha1Click();
  void spSenhaClick();
  void btIncluirClick();
  const std::string& TypedPassword() const { return access_->TypedPassword(); }
  const std::string& MasterPassword() const {
    return access_->MasterPassword();
  }

  // ---- People register ----
  void spIncluirClick();
  void spAlterarClick();
  void spExcluirClick();
  void btGravarClick();
  void btCancelarClick();
  void dbNumeroExit();
  // Leaving the person form any way but its buttons drops what it holds.
  void tabCadastroExit();
  // Alterar: a number changed to one another person holds is refused as
  // Incluir refuses it ("NÚMERO JÁ CADASTRADO !"); the form stays open.
  void CheckAlteredNumber();
  void edBuscarChange();

  // Runs `action` under the default error report; false when it failed.
  bool Guard(const std::function<void()>& action);

  // How long the tables wait for another program's lock (milliseconds;
  // kTableWaitLimitMs unless changed before the first activation).
  void SetTableWaitLimit(int32_t milliseconds) {
    tables_.SetWaitLimit(milliseconds);
  }
  storage::TDbf& tbPessoas() { return tables_.pessoas; }
  storage::TDbf& tbMov() { return tables_.mov; }
  storage::TDbf& tbConf() { return tables_.conf; }
  db::TDataSource dsPessoas;
  db::TDataSource dsMov;
  db::TDataSource dsConf;

  // ---- Controls ----
  // The controls that keep the design's numbered names, by page:
  //   the window    PageControl1   the page control holding the five pages
  //   tabMarcar     RxClock1       the digital clock above the punch group
  //                 Label1         "Passe o cartão", in the punch group
  //                 UpDown1        the arrows of the card length edTamanho
  //                 Label15        "Loja Virtual …", credits group (shown
  //                                with BrixLinkLabel2)
  //                 BrixLinkLabel2 the shop's web address (red), credits
  //                 BrixLinkLabel1 the site's web address (blue), credits
  //                 Label2         "Versão 1.09", credits group
  //   tabMov        GroupBox4      the empty 16-pixel band at the top
  //                 DBNavigator2   the navigator bar over the punches
  //                 DBGrid2        the punches grid (edited in place)
  //                 GroupBox3      "Gerar Arquivo com Movimento": the
  //                                export's dates, filters and buttons
  //                 ProgressBar1   the export's progress, along the bottom
  //   tabFunc       Panel1         the green button panel (its enabled
  //                                state is the login state)
  //                 DBGrid1        the people grid (read-only)
  //                 GroupBox6      the bottom group: search, login button
  //                                and LED
  //                 PopupMenu1     the login button's pop-up menu
  //                 AlterarSenha1  its one item, "Alterar Senha"
  //                 BrixLed1       the login LED (green: logged in)
  //   tabCadastro   GroupBox7      "Cadatro de Pessoas": the person form
  //                 GroupBox8      "Cadastrar Senha": the password form
  // lblLogo (tabMarcar) and lblGeral (tabConf) are panels, not labels.
  TPageControl* PageControl1 = nullptr;
  QWidget* tabMarcar = nullptr;
  QWidget* tabMov = nullptr;
  QWidget* tabFunc = nullptr;
  QWidget* tabCadastro = nullptr;
  QWidget* tabConf = nullptr;

  QFrame* lblLogo = nullptr;
  QLabel* imgLogo = nullptr;
  QLabel* lblEmpresa = nullptr;
  TDigitalClock* RxClock1 = nullptr;
  QGroupBox* grpMarcacao = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edCartao = nullptr;
  QLineEdit* edTamanho = nullptr;
  TUpDown* UpDown1 = nullptr;
  QGroupBox* grpUltimo = nullptr;
  QLabel* lblData = nullptr;
  QLabel* lblHora = nullptr;
  QLabel* lblNumero = nullptr;
  QLabel* lblNome = nullptr;
  QGroupBox* grpCreditos = nullptr;
  QToolButton* btAtualiza = nullptr;
  QToolButton* btAjuda = nullptr;
  QLabel* Label15 = nullptr;
  TBrixLinkLabel* BrixLinkLabel1 = nullptr;
  TBrixLinkLabel* BrixLinkLabel2 = nullptr;
  QLabel* Label2 = nullptr;

  QGroupBox* GroupBox4 = nullptr;
  TDBNavigator* DBNavigator2 = nullptr;
  TDBGrid* DBGrid2 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLineEdit* edRelogio = nullptr;
  QLineEdit* edNumero = nullptr;
  TDateEdit* dtInicial = nullptr;
  TDateEdit* dtFinal = nullptr;
  QPushButton* btGerar = nullptr;
  QPushButton* btCSV = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

  QFrame* Panel1 = nullptr;
  QToolButton* spIncluir = nullptr;
  QToolButton* spAlterar = nullptr;
  QToolButton* spExcluir = nullptr;
  QToolButton* spSenha = nullptr;
  QPushButton* btConfig = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  QLineEdit* edBuscar = nullptr;
  QToolButton* btLogoff = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* AlterarSenha1 = nullptr;
  TBrixLed* BrixLed1 = nullptr;

  QGroupBox* GroupBox7 = nullptr;
  TDBEdit* dbNumero = nullptr;
  TDBEdit* dbNome = nullptr;
  TDBEdit* dbCargo = nullptr;
  TDBEdit* dbEntrada = nullptr;
  TDBEdit* dbS_Almoco = nullptr;
  TDBEdit* dbE_Almoco = nullptr;
  TDBEdit* dbSaida = nullptr;
  TDBEdit* dbObs = nullptr;
  QPushButton* btGravar = nullptr;
  QPushButton* btCancelar = nullptr;
  QGroupBox* GroupBox8 = nullptr;
  QLabel* lblSenha = nullptr;
  QLineEdit* edPsw1 = nullptr;
  QLineEdit* edPsw2 = nullptr;
  QPushButton* btIncluir = nullptr;
  QPushButton* btCancelar2 = nullptr;

  QGroupBox* grpLimites = nullptr;
  TDBEdit* dbLimite[8] = {};  // dbLimite1 … dbLimite8
  QLabel* lblLimite[8] = {};  // lblLimite1 … lblLimite8
  QLabel* lblEntrada = nullptr;
  QLabel* lblS_almoco = nullptr;
  QLabel* lblE_almoco = nullptr;
  QLabel* lblSaida = nullptr;
  TDBRadioGroup* dbFora = nullptr;
  QFrame* lblGeral = nullptr;
  TDBEdit* dbTamanho = nullptr;
  TDBEdit* dbNoturno = nullptr;
  QPushButton* btGravar2 = nullptr;
  QPushButton* btCancel = nullptr;

  // The cipher of the access password, keyed by the installation's
  // setting (PONTO.INI [SEGURANCA] CHAVE).
  TBrixCriptografa BrixCripto;

  bool KeyPreview() const { return key_preview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateTables();
  void CreateAdmin();
  void ReadCipherKey();
  void ShowPersonForm();
  void Export(TExportFormat format);
  // Each builds one page's controls and wires their handlers, in the page's
  // own file: tab_marcar.cpp, tab_mov.cpp, tab_func.cpp, tab_cadastro.cpp,
  // tab_conf.cpp.
  void BuildPunchPage();
  void BuildMovPage();
  void BuildPeoplePage();
  void BuildPersonPage();
  void BuildConfPage();
  // Runs `handler` under the default error report on `signal` of `sender`
  // (the signal's arguments are not passed on).
  template <class Sender, class Signal>
  void Wire(Sender* sender, Signal signal, void (TfPrincipal::*handler)()) {
    connect(sender, signal, this, [this, handler] {
      Guard([this, handler] { (this->*handler)(); });
    });
  }
  // Wire on the button's click.
  void OnClick(QAbstractButton* button, void (TfPrincipal::*handler)());
  // Enter moves on like Tab except inside `grid`.
  void PauseKeyPreviewIn(TDBGrid* grid);
  void PageShown(QWidget* page);
  void PageLeft(QWidget* page);
  void SetCardLength(int length);
  // The punch field's maximum length: the card length, or the length of a
  // longer text the field already holds.
  void LimitCardField();
  void FitPunchPanel();
  // Lays out the settings page's line of twelve window labels.
  void PlaceWindowLine(QLabel* const (&line)[12]);
  // A key the reader typed into a message a punch shows: kept for the punch
  // field (true: the key is taken).
  bool QueueCardKey(QWidget* target, const QKeyEvent& key);
  void TypeQueuedCard();
  // Pushes the punch table's index to the disk once the punches pause.
  void SettlePunches();

  TDialogs& dialogs_;
  const platform::TClock& clock_;
  TFolders folders_;
  TTableSet tables_;
  TQtAdminDialogs admin_dialogs_;
  std::unique_ptr<TAccessControl> access_;
  std::unique_ptr<TPeopleRules> people_;
  bool activated_ = false;
  bool key_preview_ = true;
  // Set while the window is destroyed: its controls, half torn down, send
  // focus and resize events that no handler may see.
  bool destroying_ = false;
  int card_length_ = 6;
  // Runs of the punch field's handler in progress, and what the reader
  // typed meanwhile into the message they showed.
  int punching_ = 0;
  QString queued_card_;
  // The number of the person being altered, as it was stored.
  std::string altered_number_;
  // Started again by every stored punch; SettlePunches when it runs out.
  QTimer* settle_timer_ = nullptr;
};

}  // namespace app

#endif  // APP_WINDOW_PRINCIPAL_H_
