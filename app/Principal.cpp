// TfPrincipal: construction of the pages and their controls. The handlers
// live in principal_*.cpp by page.
#include "app/Principal.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/BrixLed.h"
#include "app/components/BrixLinkLabel.h"
#include "app/conf_rules.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/db_radio_group.h"
#include "app/dbctrls/error_report.h"
#include "app/dbctrls/text_codec.h"
#include "app/widgets.h"
#include "db/dataset.h"

namespace app {

namespace {

// The two addresses of the punch page: the shop of bar-code readers and the
// maker of the program.
constexpr const char* kShopUrl = "https://loja.example.com/leitores";
constexpr const char* kMakerUrl = "https://www.example.com/ponto";

// Both roles are set so that labels, which use WindowText, and line edits, which use Text, take
// the same colour.
void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// Without autoFillBackground a child widget does not paint its Window colour, and the parent would
// show through.
void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Positions are absolute, with no layout inside the groups. adjustSize gives the label the size of
// its text at the current font.
QLabel* Label(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// This returns the same pointer with its own type, so a new widget can be created, placed and
// stored in one expression.
template <class T>
T* Place(T* widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

QToolButton* FlatButton(QWidget* parent, const QString& text,
                        const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  // A click on these buttons never takes keyboard focus, and Tab skips them.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// A fixed height keeps the page's vertical layout from stretching the group. Its children are
// placed by coordinates and would not follow a resize.
QGroupBox* FixedGroup(QWidget* parent, const QString& caption, int height) {
  auto* group = new QGroupBox(caption, parent);
  group->setFixedHeight(height);
  return group;
}

// The object name is set before binding, and the edit shows and writes the named field of the
// given source.
TDBEdit* DBEdit(QWidget* parent, db::TDataSource* source, const char* field,
                const char* name) {
  auto* edit = new TDBEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetDataSource(source);
  edit->SetDataField(field);
  return edit;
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
  setWindowTitle(QStringLiteral("Marcação de Ponto"));
  setFont(AppFont("MS Sans Serif", 11));
  resize(370, 488);
  // Exceptions caught by RunReported are shown as dialogs owned by this window. The lambda
  // captures this, which is why the destructor clears it.
  SetErrorReport([this](const std::exception& error) {
    dialogs_.ShowException(this, FromAnsi(error.what()));
  });
  // The data sources must point at their tables before the pages are built, because the grids,
  // edits and radio group bind to those sources as they are created.
  CreateTables();
  CreateAdmin();

  PageControl1 = new TPageControl(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window height is set by the branding, not by the tallest page.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(PageControl1);
  // The tab widgets exist before the Build functions run, because each Build function parents its
  // controls and layout on its tab.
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
  // With true the page gets a visible tab; the two added with false are reached only from code.
  PageControl1->AddPage(tabMarcar, QStringLiteral("&Ponto"), true);
  PageControl1->AddPage(tabMov, QStringLiteral("&Movimento"), true);
  PageControl1->AddPage(tabFunc, QStringLiteral("P&essoas"), true);
  // Pages without tabs: only the program opens them.
  PageControl1->AddPage(tabCadastro, QStringLiteral("tabCadastro"), false);
  PageControl1->AddPage(tabConf, QStringLiteral("tabConf"), false);
  // Handlers are connected only after every page is built, so each control they refer to already
  // exists.
  WireHandlers();
  // The filter is installed on the whole application, so this object sees events of every widget
  // until the destructor removes it.
  qApp->installEventFilter(this);
  FormCreate();
}

// The application-wide filter is removed first, so no event reaches a half-destroyed window.
TfPrincipal::~TfPrincipal() {
  qApp->removeEventFilter(this);
  SetErrorReport(nullptr);
  // The controls go first: closing the tables would otherwise tell them.
  delete PageControl1;
  PageControl1 = nullptr;
  // The sources are detached only after the controls are gone, so no bound control is told about
  // the change.
  dsPessoas.SetDataSet(nullptr);
  dsMov.SetDataSet(nullptr);
  dsConf.SetDataSet(nullptr);
}

// The sources keep pointers into tables_, which therefore must live as long as the window.
void TfPrincipal::CreateTables() {
  // The declarations (fields, masks, indexes, insert hooks) are those of
  // TTableSet; the folder is set at the first activation.
  dsPessoas.SetDataSet(&tables_.pessoas);
  dsMov.SetDataSet(&tables_.mov);
  dsConf.SetDataSet(&tables_.conf);
}

void TfPrincipal::BuildPunchPage() {
  // The punch page stacks the logo frame, clock, card group, last-punch group and credits. The
  // final stretch keeps them at the top when the window is taller.
  auto* layout = new QVBoxLayout(tabMarcar);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  lblLogo = new QFrame(tabMarcar);
  lblLogo->setObjectName(QStringLiteral("lblLogo"));
  lblLogo->setFixedHeight(113);
  SetBackground(lblLogo, Qt::white);
  imgLogo = new QLabel(lblLogo);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  lblEmpresa = new QLabel(QStringLiteral("lblEmpresa"), lblLogo);
  lblEmpresa->setAlignment(Qt::AlignCenter);
  lblEmpresa->setFont(AppFont("Verdana", 13));
  lblEmpresa->setAutoFillBackground(true);
  // Events of the logo frame reach this window's eventFilter, as well as the application-wide
  // ones.
  lblLogo->installEventFilter(this);
  layout->addWidget(lblLogo);

  RxClock1 = new TDigitalClock(clock_, tabMarcar);
  RxClock1->setFixedHeight(69);
  RxClock1->setFont(AppFont("Arial", 56));
  SetTextColor(RxClock1, QColor(0, 128, 128));
  layout->addWidget(RxClock1);

  grpMarcacao = FixedGroup(tabMarcar, QStringLiteral("Marcação do Ponto"), 79);
  Label1 = Label(grpMarcacao, QStringLiteral("Passe o cartão"), 8, 30);
  Label1->setFont(AppFont("Arial", 19));
  // This is resized again after the font change, because Label sized it at the old font.
  Label1->adjustSize();
  SetTextColor(Label1, Qt::red);
  edCartao = Place(new QLineEdit(grpMarcacao), 160, 26, 124, 30);
  edCartao->setFont(AppFont("MS Sans Serif", 19));
  // The length limit matches the default "6" in edTamanho and in UpDown1.
  edCartao->setMaxLength(6);
  edTamanho = Place(new QLineEdit(QStringLiteral("6"), grpMarcacao), 296, 30,
                    28, 22);
  edTamanho->setToolTip(QStringLiteral("Tamanho do Número do Cartão"));
  edTamanho->setFocusPolicy(Qt::ClickFocus);
  UpDown1 = new TUpDown(edTamanho, 0, 100, 6, grpMarcacao);
  UpDown1->setGeometry(324, 30, 16, 22);
  layout->addWidget(grpMarcacao);

  grpUltimo = FixedGroup(tabMarcar, QStringLiteral("Último Ponto Marcado"), 78);
  const QFont value_font = AppFont("Arial", 15, true);
  // Each entry holds a caption, where to store the value label, its placeholder text and its
  // position.
  struct Item {
    const char16_t* caption;
    QLabel** value;
    const char* design;
    int x, y, w;
  };
  const Item items[] = {{u"Data:", &lblData, "Data", 8, 20, 110},
                        {u"Hora:", &lblHora, "Hora", 190, 20, 110},
                        {u"Número:", &lblNumero, "Numero", 8, 48, 90},
                        {u"Nome:", &lblNome, "Nome", 150, 48, 200}};
  for (const Item& item : items) {
    QLabel* fixed = Label(grpUltimo, QString::fromUtf16(item.caption), item.x,
                          item.y + 2);
    fixed->setFont(AppFont("MS Sans Serif", 13));
    // The caption is measured after its font is set, because its width decides where the value
    // goes. For example, a caption at x 8 that is 40 pixels wide puts the value label at x 52.
    fixed->adjustSize();
    SetTextColor(fixed, Qt::blue);
    *item.value = Place(new QLabel(QString::fromLatin1(item.design), grpUltimo),
                        item.x + fixed->width() + 4, item.y, item.w, 20);
    (*item.value)->setFont(value_font);
    SetTextColor(*item.value, Qt::red);
  }
  layout->addWidget(grpUltimo);

  // This group has no caption and holds the two small buttons, the shop text, both links and the
  // version label.
  grpCreditos = FixedGroup(tabMarcar, QString(), 70);
  btAtualiza = Place(FlatButton(grpCreditos, QStringLiteral("\u21BB"),
                                QStringLiteral("Atualizar a Tela")),
                     6, 8, 26, 26);
  btAjuda = Place(FlatButton(grpCreditos, QStringLiteral("?"),
                             QStringLiteral("Ajuda do programa")),
                  6, 38, 26, 26);
  Label15 = Label(grpCreditos,
                  QStringLiteral("Loja Virtual de Leitores de Código de Barras"),
                  40, 6);
  BrixLinkLabel2 = new TBrixLinkLabel(dialogs_, grpCreditos);
  BrixLinkLabel2->SetURL(QString::fromLatin1(kShopUrl));
  SetTextColor(BrixLinkLabel2, Qt::red);
  BrixLinkLabel2->move(40, 24);
  BrixLinkLabel2->adjustSize();
  BrixLinkLabel1 = new TBrixLinkLabel(dialogs_, grpCreditos);
  BrixLinkLabel1->SetURL(QString::fromLatin1(kMakerUrl));
  BrixLinkLabel1->move(40, 42);
  BrixLinkLabel1->adjustSize();
  Label2 = Label(grpCreditos, QStringLiteral("Versão 1.09"), 280, 52);
  Label2->setFont(AppFont("MS Sans Serif", 8));
  Label2->adjustSize();
  SetTextColor(Label2, Qt::red);
  layout->addWidget(grpCreditos);
  layout->addStretch(1);
}

void TfPrincipal::BuildMovPage() {
  auto* layout = new QVBoxLayout(tabMov);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  // The empty group, 16 pixels high, only adds space above the navigator.
  GroupBox4 = FixedGroup(tabMov, QString(), 16);
  layout->addWidget(GroupBox4);
  DBNavigator2 = new TDBNavigator(tabMov);
  DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
  DBNavigator2->setFixedHeight(25);
  DBNavigator2->SetDataSource(&dsMov);
  // The ten hints follow the navigator's button order, from first record to refresh.
  DBNavigator2->SetHints(
      {QStringLiteral("Primeiro Registro"), QStringLiteral("Registro Anterior"),
       QStringLiteral("Próximo Registro"), QStringLiteral("Último  Registro"),
       QStringLiteral("Incluir Movimento"), QStringLiteral("Deletar Movimento"),
       QStringLiteral("Alterar Movimento"),
       QStringLiteral("Salvar Alteração ou Inclusão"),
       QStringLiteral("Cancelar Alteração ou Inclusão"),
       QStringLiteral("Atualizar a Tela")});
  // A delete from the navigator proceeds only when the user confirms it in this dialog.
  DBNavigator2->ConfirmDelete = [this] {
    return dialogs_.Confirm(this, QStringLiteral("Excluir registro?"));
  };
  layout->addWidget(DBNavigator2);
  DBGrid2 = new TDBGrid(tabMov);
  DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
  // Unlike the people grid, the movement grid can be edited in place.
  DBGrid2->SetReadOnly(false);
  DBGrid2->SetDataSource(&dsMov);
  // Stretch factor 1 gives the grid all the spare height of the page.
  layout->addWidget(DBGrid2, 1);

  GroupBox3 = FixedGroup(tabMov, QStringLiteral("Gerar Arquivo com Movimento"),
                         108);
  Label(GroupBox3, QStringLiteral("Nº Relógio:"), 8, 18);
  edRelogio = Place(new QLineEdit(QStringLiteral("005"), GroupBox3), 8, 34, 60,
                    22);
  edRelogio->setMaxLength(3);
  Label(GroupBox3, QStringLiteral("Nº do Funcionário:"), 100, 18);
  edNumero = Place(new QLineEdit(QStringLiteral("TODOS"), GroupBox3), 100, 34,
                   120, 22);
  // textEdited fires only for user edits, not for setText, so this does not call itself. The
  // cursor is restored because setText moves it to the end.
  connect(edNumero, &QLineEdit::textEdited, edNumero, [this](const QString& t) {
    int cursor = edNumero->cursorPosition();
    edNumero->setText(t.toUpper());
    edNumero->setCursorPosition(cursor);
  });
  Label(GroupBox3, QStringLiteral("Data Inicial:"), 8, 58);
  Label(GroupBox3, QStringLiteral("Data Final:"), 120, 58);
  // The minimum date together with special value text shows the field blank. A date equal to
  // 30/12/1899 therefore stands for "no date" until the user picks one.
  for (QDateEdit** date : {&dtInicial, &dtFinal}) {
    auto* edit = new QDateEdit(GroupBox3);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setMinimumDate(QDate(1899, 12, 30));
    edit->setSpecialValueText(QStringLiteral(" "));  // empty at start
    edit->setDate(edit->minimumDate());
    *date = edit;
  }
  dtInicial->setGeometry(8, 74, 104, 22);
  dtFinal->setGeometry(120, 74, 104, 22);
  btGerar = Place(new QPushButton(QStringLiteral("Arquivo .&TXT"), GroupBox3),
                  240, 30, 110, 26);
  // Set but not shown as a tooltip.
  btGerar->setProperty("hint",
                       QStringLiteral("Arquivo Texto para Programa de Apontamento."));
  btCSV = Place(new QPushButton(QStringLiteral("Arquivo .&CSV"), GroupBox3),
                240, 70, 110, 26);
  btCSV->setToolTip(
      QStringLiteral("Arquivo separado por ponto-e-vírgula para Excel"));
  layout->addWidget(GroupBox3);
  ProgressBar1 = new QProgressBar(tabMov);
  ProgressBar1->setFixedHeight(14);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  layout->addWidget(ProgressBar1);
}

void TfPrincipal::BuildPeoplePage() {
  auto* layout = new QVBoxLayout(tabFunc);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  Panel1 = new QFrame(tabFunc);
  Panel1->setFixedHeight(34);
  SetBackground(Panel1, QColor(192, 220, 192));
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(4, 2, 4, 2);
  const QFont button_font = AppFont("Verdana", 11, true);
  struct Button {
    QToolButton** button;
    const char16_t* caption;
    const char16_t* hint;
  };
  // Each entry creates one flat button in the green panel, stores it in its member and gives it
  // the bold panel font.
  for (const Button& b : {Button{&spIncluir, u"&Incluir", u"Incluir Pessoa"},
                          Button{&spAlterar, u"&Alterar", u"Alterar Pessoa"},
                          Button{&spExcluir, u"&Excluir", u"Excluir Pessoa"},
                          Button{&spSenha, u"&Senha", u"Cadastrar Senha"}}) {
    *b.button = FlatButton(Panel1, QString::fromUtf16(b.caption),
                           QString::fromUtf16(b.hint));
    (*b.button)->setFont(button_font);
    panel->addWidget(*b.button);
  }
  btConfig = new QPushButton(QStringLiteral("&Config"), Panel1);
  panel->addWidget(btConfig);
  layout->addWidget(Panel1);

  DBGrid1 = new TDBGrid(tabFunc);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  // The people grid is read-only, and its columns are fixed by the list below rather than taken
  // from the table.
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetColumns({{"NUMERO", QStringLiteral("Número"), 80},
                       {"NOME", QStringLiteral("Nome"), 0},
                       {"CARGO", QStringLiteral("Cargo"), 0},
                       {"ENTRADA", QStringLiteral("Entrada"), 0},
                       {"S_ALMOCO", QStringLiteral("Saída_Almoço"), 0},
                       {"E_ALMOCO", QStringLiteral("Entrada_almoço"), 0},
                       {"SAIDA", QStringLiteral("Saída"), 0},
                       {"OBS", QStringLiteral("Observação"), 0}});
  DBGrid1->SetDataSource(&dsPessoas);
  layout->addWidget(DBGrid1, 1);

  GroupBox6 = FixedGroup(tabFunc, QString(), 46);
  Label(GroupBox6, QStringLiteral("Procurar:"), 8, 16);
  edBuscar = Place(new QLineEdit(GroupBox6), 64, 12, 180, 22);
  btLogoff = Place(FlatButton(GroupBox6, QStringLiteral("\U0001F511"),
                              QStringLiteral("Logar ou Deslogar")),
                   256, 10, 40, 26);
  // The menu opens on right-click of the logoff button. mapToGlobal turns the click point from
  // button coordinates into screen coordinates.
  PopupMenu1 = new QMenu(btLogoff);
  AlterarSenha1 = PopupMenu1->addAction(QStringLiteral("Alterar Senha"));
  btLogoff->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(btLogoff, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(btLogoff->mapToGlobal(at)); });
  BrixLed1 = new TBrixLed(GroupBox6);
  BrixLed1->setGeometry(310, 12, 23, 23);
  // With AutoOnOff off, clicks never change the LED; only calls to SetIsOn do.
  BrixLed1->SetAutoOnOff(false);
  BrixLed1->SetColorOff(Qt::red);
  BrixLed1->SetColorOn(QColor(0, 128, 0));
  BrixLed1->SetIsOn(false);
  BrixLed1->SetStyle(lsEllipse);
  BrixLed1->setProperty("hint", QStringLiteral("Usuário Logado / Deslogado"));
  layout->addWidget(GroupBox6);
}

void TfPrincipal::BuildPersonPage() {
  // GroupBox7 and GroupBox8 share the same rectangle on the same page. GroupBox8 is hidden at the
  // end, so only one of them shows at a time.
  GroupBox7 = Place(new QGroupBox(QStringLiteral("Cadatro de Pessoas"),
                                  tabCadastro),
                    4, 4, 356, 330);
  struct Row {
    TDBEdit** edit;
    const char* field;
    const char* name;
    const char16_t* caption;
    int width;
  };
  const Row rows[] = {
      {&dbNumero, "NUMERO", "dbNumero", u"Número", 150},
      {&dbNome, "NOME", "dbNome", u"Nome", 330},
      {&dbCargo, "CARGO", "dbCargo", u"Cargo", 220},
      {&dbEntrada, "ENTRADA", "dbEntrada", u"Entrada", 70},
      {&dbS_Almoco, "S_ALMOCO", "dbS_Almoco", u"Saída Almoço", 70},
      {&dbE_Almoco, "E_ALMOCO", "dbE_Almoco", u"Entrada Almoço", 70},
      {&dbSaida, "SAIDA", "dbSaida", u"Saída", 70},
      {&dbObs, "OBS", "dbObs", u"Observações", 150}};
  // Each row takes 36 pixels, with its caption at y and its edit 14 below. After the eight rows y
  // is 18 + 8*36 = 306, where the two buttons go.
  int y = 18;
  for (const Row& row : rows) {
    Label(GroupBox7, QString::fromUtf16(row.caption), 10, y);
    *row.edit = Place(DBEdit(GroupBox7, &dsPessoas, row.field, row.name), 10,
                      y + 14, row.width, 20);
    y += 36;
  }
  btGravar = Place(new QPushButton(QStringLiteral("&Gravar"), GroupBox7), 10,
                   y, 90, 25);
  btCancelar = Place(new QPushButton(QStringLiteral("&Cancelar"), GroupBox7),
                     110, y, 90, 25);

  GroupBox8 = Place(new QGroupBox(QStringLiteral("Cadastrar Senha"),
                                  tabCadastro),
                    4, 4, 356, 330);
  Label(GroupBox8, QStringLiteral("Senha Atual:"), 10, 24);
  lblSenha = Label(GroupBox8, QString(), 110, 24);
  Label(GroupBox8, QStringLiteral("Nova Senha:"), 10, 56);
  edPsw1 = Place(new QLineEdit(GroupBox8), 110, 52, 100, 20);
  Label(GroupBox8, QStringLiteral("Digite Novamente:"), 10, 86);
  edPsw2 = Place(new QLineEdit(GroupBox8), 110, 82, 100, 20);
  // Both password edits hide what is typed and accept at most 8 characters.
  for (QLineEdit* edit : {edPsw1, edPsw2}) {
    edit->setMaxLength(8);
    edit->setEchoMode(QLineEdit::Password);
  }
  btIncluir = Place(new QPushButton(QStringLiteral("&Incluir Senha"), GroupBox8),
                    10, 120, 100, 25);
  btCancelar2 = Place(new QPushButton(QStringLiteral("&Cancelar"), GroupBox8),
                      120, 120, 90, 25);
  GroupBox8->hide();
}

void TfPrincipal::BuildConfPage() {
  auto* layout = new QVBoxLayout(tabConf);
  layout->setContentsMargins(2, 2, 2, 2);
  grpLimites = FixedGroup(tabConf, QStringLiteral("Limites para horários:"), 182);
  Label(grpLimites, QStringLiteral("Antes"), 140, 16);
  Label(grpLimites, QStringLiteral("Depois"), 230, 16);
  const char16_t* row_captions[4] = {u"Entrada inicial:", u"Saída do Almoço:",
                                     u"Entrada do Almoço:", u"Saída:"};
  // Row r sits at y = 32 + 24r. For row 1, side 1, n is 5, which binds LIMITE6 at x 230 and y 56.
  for (int row = 0; row < 4; ++row) {
    const int y = 32 + row * 24;
    Label(grpLimites, QString::fromUtf16(row_captions[row]), 8, y + 3);
    // Before: LIMITE1..4; after: LIMITE5..8. Created row by row, which is
    // the tab order.
    for (int side = 0; side < 2; ++side) {
      const int n = row + side * 4;
      const std::string field = "LIMITE" + std::to_string(n + 1);
      const std::string name = "dbLimite" + std::to_string(n + 1);
      dbLimite[n] = Place(DBEdit(grpLimites, &dsConf, field.c_str(),
                                 name.c_str()),
                          140 + side * 90, y, 70, 20);
    }
  }
  Label(grpLimites, QStringLiteral("Entrada"), 10, 130);
  Label(grpLimites, QStringLiteral("Saída Almoço"), 90, 130);
  Label(grpLimites, QStringLiteral("Entrada Almoço"), 175, 130);
  Label(grpLimites, QStringLiteral("Saída"), 285, 130);
  // These labels start without a parent and are reparented onto grpLimites in the loop below.
  lblEntrada = new QLabel(QStringLiteral("08:00"));
  lblS_almoco = new QLabel(QStringLiteral("12:00"));
  lblE_almoco = new QLabel(QStringLiteral("13:00"));
  lblSaida = new QLabel(QStringLiteral("18:00"));
  for (int i = 0; i < 8; ++i) {
    // Only the first limit label starts at "00:01"; the other seven start at "01:00".
    lblLimite[i] = new QLabel(i == 0 ? QStringLiteral("00:01")
                                     : QStringLiteral("01:00"));
    lblLimite[i]->setObjectName(QStringLiteral("lblLimite%1").arg(i + 1));
    SetTextColor(lblLimite[i], Qt::red);
  }
  // The twelve labels are interleaved as before-limit, time, after-limit for each of the four
  // times, so they read left to right as a timeline.
  QLabel* line[12] = {lblLimite[0], lblEntrada,   lblLimite[1], lblLimite[2],
                      lblS_almoco,  lblLimite[3], lblLimite[4], lblE_almoco,
                      lblLimite[5], lblLimite[6], lblSaida,     lblLimite[7]};
  for (int i = 0; i < 12; ++i) {
    line[i]->setParent(grpLimites);
    line[i]->setFont(AppFont("MS Serif", 11));
    // Each label is 29 pixels wide, with no gap, from x 6. The twelfth, i = 11, lands at x 325.
    line[i]->setGeometry(6 + i * 29, 152, 29, 16);
  }
  layout->addWidget(grpLimites);

  dbFora = new TDBRadioGroup(
      QStringLiteral("Decisão para fora do Limites ( Campo Tipo de Movimento )"),
      tabConf);
  dbFora->setObjectName(QStringLiteral("dbFora"));
  dbFora->SetItems({QStringLiteral("Entrada"), QStringLiteral("Saída"),
                    QStringLiteral("Bloquear")},
                   {QStringLiteral("E"), QStringLiteral("S"),
                    QStringLiteral("B")},
                   3);
  // The chosen item writes its code, E, S or B, into FORALIMITE.
  dbFora->SetDataSource(&dsConf);
  dbFora->SetDataField("FORALIMITE");
  layout->addWidget(dbFora);

  lblGeral = new QFrame(tabConf);
  lblGeral->setFrameShape(QFrame::StyledPanel);
  lblGeral->setFixedHeight(60);
  Label(lblGeral, QStringLiteral("Tamanho do Código do Funcionário:"), 8, 8);
  dbTamanho = Place(DBEdit(lblGeral, &dsConf, "TAMANHO", "dbTamanho"), 230, 5,
                    50, 20);
  Label(lblGeral, QStringLiteral("Considerar Noturno após:"), 8, 34);
  dbNoturno = Place(DBEdit(lblGeral, &dsConf, "NOTURNO", "dbNoturno"), 230, 31,
                    70, 20);
  layout->addWidget(lblGeral);

  auto* buttons = new QHBoxLayout;
  btGravar2 = new QPushButton(QStringLiteral("&Gravar"), tabConf);
  btCancel = new QPushButton(QStringLiteral("&Cancelar"), tabConf);
  buttons->addWidget(btGravar2);
  buttons->addWidget(btCancel);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // Tab order: the limits row by row, the radio group, the two edits, the
  // buttons.
  QWidget* order[] = {dbLimite[0], dbLimite[4], dbLimite[1], dbLimite[5],
                      dbLimite[2], dbLimite[6], dbLimite[3], dbLimite[7],
                      dbFora->Item(0), dbTamanho, dbNoturno, btGravar2,
                      btCancel};
  // Each pair links one widget to the next, so the whole list becomes one tab chain.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

// Runs the action through RunReported, so an exception reaches the error report set in the
// constructor. Returns whatever RunReported returns.
bool TfPrincipal::Guard(const std::function<void()>& action) {
  return RunReported(action);
}

}  // namespace app
