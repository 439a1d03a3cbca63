// TfPrincipal: the punch page (tabMarcar). The company's logo and name, the
// clock, the punch field with the card length beside it, the last punch,
// and the credits with the help button.
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/components/BrixLinkLabel.h"
#include "app/core/branding.h"
#include "app/core/conf_rules.h"
#include "app/core/ini_file.h"
#include "app/core/punch_rules.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/Principal.h"
#include "app/window/page_layout.h"
#include "app/window/picture.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/files.h"

namespace app {

void TfPrincipal::BuildPunchPage() {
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
  Label1->adjustSize();
  SetTextColor(Label1, Qt::red);
  edCartao = Place(new QLineEdit(grpMarcacao), 160, 26, 124, 30);
  edCartao->setFont(AppFont("MS Sans Serif", 19));
  edCartao->setMaxLength(6);
  edTamanho =
      Place(new QLineEdit(QStringLiteral("6"), grpMarcacao), 296, 30, 28, 22);
  edTamanho->setToolTip(QStringLiteral("Tamanho do Número do Cartão"));
  edTamanho->setFocusPolicy(Qt::ClickFocus);
  UpDown1 = new TUpDown(edTamanho, 0, 100, 6, grpMarcacao);
  UpDown1->setGeometry(324, 30, 16, 22);
  layout->addWidget(grpMarcacao);

  grpUltimo = FixedGroup(tabMarcar, QStringLiteral("Último Ponto Marcado"), 78);
  const QFont value_font = AppFont("Arial", 15, true);
  struct Item {
    const char16_t* caption;
    QLabel** value;
    const char* design;
    int x, y, w;
  };
  // Each value runs to the end of its half of the group (the right half to
  // the group's right edge at the window's width).
  const Item items[] = {{u"Data:", &lblData, "Data", 8, 20, 180},
                        {u"Hora:", &lblHora, "Hora", 190, 20, 356},
                        {u"Número:", &lblNumero, "Numero", 8, 48, 150},
                        {u"Nome:", &lblNome, "Nome", 150, 48, 356}};
  for (const Item& item : items) {
    QLabel* fixed =
        Label(grpUltimo, QString::fromUtf16(item.caption), item.x, item.y + 2);
    fixed->setFont(AppFont("MS Sans Serif", 13));
    fixed->adjustSize();
    SetTextColor(fixed, Qt::blue);
    const int x = item.x + fixed->width() + 4;
    *item.value = Place(new QLabel(QString::fromLatin1(item.design), grpUltimo),
                        x, item.y, item.w - x, 20);
    (*item.value)->setFont(value_font);
    SetTextColor(*item.value, Qt::red);
  }
  layout->addWidget(grpUltimo);

  grpCreditos = FixedGroup(tabMarcar, QString(), 70);
  btAtualiza = Place(FlatButton(grpCreditos, QStringLiteral("\u21BB"),
                                QStringLiteral("Atualizar a Tela")),
                     6, 8, 26, 26);
  btAjuda = Place(FlatButton(grpCreditos, QStringLiteral("?"),
                             QStringLiteral("Ajuda do programa")),
                  6, 38, 26, 26);
  Label15 = Label(
      grpCreditos,
      QStringLiteral("Loja Virtual de Leitores de Código de Barras"), 40, 6);
  Label15->hide();
  const TShellOpen shell_open = [this](QWidget* window, const QString& verb,
                                       const QString& target) {
    return dialogs_.ShellOpen(window, verb, target);
  };
  // The addresses come from PONTO.INI (LoadBranding); hidden until then.
  BrixLinkLabel2 = new TBrixLinkLabel(shell_open, grpCreditos);
  SetTextColor(BrixLinkLabel2, Qt::red);
  BrixLinkLabel2->move(40, 24);
  BrixLinkLabel2->hide();
  BrixLinkLabel1 = new TBrixLinkLabel(shell_open, grpCreditos);
  BrixLinkLabel1->move(40, 42);
  BrixLinkLabel1->hide();
  Label2 = Label(grpCreditos, QStringLiteral("Versão 1.09"), 280, 52);
  Label2->setFont(AppFont("MS Sans Serif", 8));
  Label2->adjustSize();
  SetTextColor(Label2, Qt::red);
  layout->addWidget(grpCreditos);
  layout->addStretch(1);

  // While a punch shows a message, what the reader types goes to the
  // message box: it is kept (eventFilter) and typed into the punch field
  // once the message is closed, so that the next card is not lost.
  connect(edCartao, &QLineEdit::textChanged, this, [this] {
    ++punching_;
    Guard([this] { edCartaoChange(); });
    --punching_;
    if (punching_ == 0 && !queued_card_.isEmpty()) {
      QTimer::singleShot(0, this,
                         [this] { Guard([this] { TypeQueuedCard(); }); });
    }
  });
  UpDown1->OnClick = [this] { Guard([this] { UpDown1Click(); }); };
  OnClick(btAtualiza, &TfPrincipal::btAtualizaClick);
  OnClick(btAjuda, &TfPrincipal::btAjudaClick);
}

void TfPrincipal::btAtualizaClick() {
  tables_.mov.Close();
  tables_.mov.Open();
  ShowLastPunch();
}

void TfPrincipal::SetCardLength(int length) {
  card_length_ = length;
  LimitCardField();
}

void TfPrincipal::LimitCardField() {
  // No limit for 0 (and nothing sensible below it).
  const int limit = card_length_ > 0 ? std::min(card_length_, 32767) : 32767;
  // QLineEdit cuts a longer text to a new maximum, and the cut text counts
  // as a change: a look-up of a card nobody passed. A shorter length waits
  // until the text is no longer than it (typed away or punched).
  const int kept = std::max<int>(limit, edCartao->text().size());
  if (edCartao->maxLength() != kept) edCartao->setMaxLength(kept);
}

void TfPrincipal::edCartaoChange() {
  LimitCardField();
  if (edCartao->text().size() != std::max(card_length_, 0)) return;
  if (!tables_.mov.Active()) {
    // The tables did not open at start, and the reason was shown then.
    // Rather than call the card unknown, the start is tried again: it shows
    // the reason again, or (the folder mended since) opens the tables for
    // this punch. Tables that did open are closed first, so that the start
    // can set their folder again.
    tables_.CloseQuietly();
    activated_ = false;
    if (!Guard([this] { FormActivate(); }) ||
        edCartao->text().size() != std::max(card_length_, 0)) {
      edCartao->clear();
      return;
    }
  }
  const std::string card = ToAnsi(edCartao->text());
  TPunchRecorder recorder(tables_.pessoas, tables_.mov, tables_.conf, clock_);
  // The panel shows the last punch stored: a refused or failed one leaves
  // it as it was.
  TPunchRecorder::TEvents events;
  events.refused = [this] {
    dialogs_.Information(this, FromAnsi(RefusedPunchText()));
  };
  TPunchResult result;
  try {
    result = recorder.Record(card, events);
  } catch (const pager::ELockTimeout& busy) {
    // Another program kept a table too long: the punch is given up and the
    // next card is read.
    edCartao->clear();
    dialogs_.Message(
        this, FromAnsi(BusyTableText(busy.FileName(), tables_.WaitLimit())));
    return;
  }
  if (result.outcome == poUnknownCard) {
    dialogs_.Message(this, FromAnsi(UnknownCardText()));
    edCartao->clear();
    return;
  }
  if (result.outcome == poStored) {
    // A punch shown as stored is on the disk already; its index follows
    // once the punches pause (SettlePunches).
    settle_timer_->start();
    lblNumero->setText(FromAnsi(result.numero));
    lblNome->setText(FromAnsi(result.nome));
    // The date of the same reading of the clock as the time.
    lblData->setText(QString::fromStdString(platform::DateToStr(result.date)));
    lblHora->setText(QString::fromStdString(
        platform::FormatDateTime("hh:nn:ss", result.now)));
    FitPunchPanel();
  }
  edCartao->clear();
}

bool TfPrincipal::QueueCardKey(QWidget* target, const QKeyEvent& key) {
  if (punching_ == 0 || target->window() == this) return false;
  const QString text = key.text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;  // Enter closes
  queued_card_ += text;
  return true;
}

void TfPrincipal::TypeQueuedCard() {
  const QString card = std::exchange(queued_card_, QString());
  if (PageControl1->ActivePage() != tabMarcar) return;
  edCartao->setFocus();
  // Key by key, as the reader types: a card punches as soon as it is whole.
  for (const QChar c : card) edCartao->insert(QString(c));
}

void TfPrincipal::UpDown1Click() {
  SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
}

void TfPrincipal::ShowLastPunch() {
  tables_.mov.Last();
  lblNumero->setText(FromAnsi(tables_.mov.FieldByName("NUMERO").AsString()));
  FitPunchPanel();
  if (!tables_.pessoas.Locate("Numero", db::TVariant(ToAnsi(lblNumero->text())),
                              {})) {
    return;
  }
  lblNome->setText(FromAnsi(tables_.pessoas.FieldByName("NOME").AsString()));
  lblData->setText(QString::fromStdString(
      platform::DateToStr(tables_.mov.FieldByName("DATA").AsDateTime())));
  lblHora->setText(FromAnsi(tables_.mov.FieldByName("HORA").AsString()));
  FitPunchPanel();
}

void TfPrincipal::FitPunchPanel() {
  // A long name or card number gets a smaller font, down to the form's
  // smallest (11 pixels); a name still too long for one line goes on to a
  // second one below, to the group's bottom edge.
  constexpr int kLargest = 15;
  constexpr int kSmallest = 11;
  for (QLabel* value : {lblData, lblHora, lblNumero}) {
    FitFont(value, kLargest, kSmallest);
  }
  constexpr int kGroupHeight = 78;
  grpUltimo->setFixedHeight(kGroupHeight);
  lblNome->setWordWrap(false);
  lblNome->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblNome->resize(lblNome->width(), 20);
  FitFont(lblNome, kLargest, kSmallest);
  const QString name = lblNome->text();
  const int room = lblNome->contentsRect().width();
  if (QFontMetrics(lblNome->font()).horizontalAdvance(name) <= room) return;
  lblNome->setWordWrap(true);
  lblNome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const int lines_room = kGroupHeight - 3 - lblNome->y();
  QFont font = lblNome->font();
  QRect needed;
  for (int size = kLargest; size >= kSmallest; --size) {
    font.setPixelSize(size);
    needed = QFontMetrics(font).boundingRect(QRect(0, 0, room, 1000),
                                             Qt::TextWordWrap, name);
    if (needed.height() <= lines_room) break;
  }
  lblNome->setFont(font);
  // A name that needs a third line at the smallest font makes the group
  // that much taller (the page has room below it).
  const int height = std::max(needed.height(), lines_room);
  grpUltimo->setFixedHeight(kGroupHeight + height - lines_room);
  lblNome->resize(lblNome->width(), height);
}

void TfPrincipal::EnsureConfRecord() { app::EnsureConfRecord(tables_.conf); }

// ---- Branding and help ----

void TfPrincipal::LoadBranding() {
  const std::string ini_path = folders_.config_dir + kBrandingFileName;
  bool loaded = false;
  if (platform::FileExists(ini_path)) {
    const TIniFile ini = TIniFile::FromFile(ini_path);
    const TBranding branding = ReadBranding(ini);
    // What the file holds that cannot be used is said, and the rest of the
    // branding goes on with the defaults in its place.
    if (!branding.problems.empty()) {
      dialogs_.Information(
          this, FromAnsi(SettingsProblemsText(ini_path, branding.problems)));
    }
    lblEmpresa->setText(FromAnsi(branding.empresa));
    QPalette empresa = lblEmpresa->palette();
    empresa.setColor(QPalette::Window, ColorFromValue(branding.fundo_empresa));
    empresa.setColor(QPalette::WindowText,
                     ColorFromValue(branding.fonte_empresa));
    lblEmpresa->setPalette(empresa);
    QPalette panel = lblLogo->palette();
    panel.setColor(QPalette::Window, ColorFromValue(branding.fundo_logo));
    lblLogo->setPalette(panel);
    LoadLinks(ini);
    loaded = LoadLogo(branding);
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

bool TfPrincipal::LoadLogo(const TBranding& branding) {
  // A relative logo name counts from the current folder, else from the
  // folder of PONTO.INI (an installed copy has no folder of its own).
  const std::string& logo = branding.logo;
  std::string logo_path = logo;
  if (!platform::FileExists(logo_path) && !logo.empty() &&
      logo.front() != '/') {
    logo_path = folders_.config_dir + logo;
  }
  if (!platform::FileExists(logo_path)) {
    // The default name missing is the usual case of no logo; a name
    // written in the file and missing is most likely mistyped.
    if (branding.logo_named) {
      dialogs_.Information(
          this, FromAnsi(platform::FormatText(
                    // cp1252: "não existe"
                    "O logotipo \"%s\" n\xE3o existe (PONTO.INI, [REGISTRO] "
                    "NOMELOGO); a janela segue sem ele.",
                    {logo})));
    }
    return false;
  }
  try {
    QImage picture = LoadPicture(logo_path);
    imgLogo->setPixmap(QPixmap::fromImage(picture));
    imgLogo->resize(picture.size());
    return true;
  } catch (const platform::EFOpenError& error) {
    dialogs_.Information(this, FromAnsi(error.what()));
    return false;
  }
}

void TfPrincipal::LoadLinks(const TIniFile& ini) {
  struct Link {
    TBrixLinkLabel* label;
    const char* key;
    int room;  // pixels up to the group's edge, or to the version label
  };
  for (const Link& link : {Link{BrixLinkLabel2, kShopLinkKey, 316},
                           Link{BrixLinkLabel1, kSiteLinkKey, 234}}) {
    const std::string address = ini.ReadString(kLinksSection, link.key, "");
    const bool shown = IsLinkAddress(address);
    if (shown) {
      link.label->SetURL(FromAnsi(address));
      // A long address gets a smaller font, and one still too long is
      // shown shortened in the middle (the whole address as its tooltip)
      // rather than running past the window's edge. A click opens it whole.
      link.label->adjustSize();
      if (link.label->width() > link.room) {
        link.label->resize(link.room, link.label->height());
        FitFont(link.label, link.label->font().pixelSize());
        const QFontMetrics metrics(link.label->font());
        link.label->setText(
            metrics.elidedText(link.label->URL(), Qt::ElideMiddle, link.room));
        link.label->setToolTip(link.label->URL());
      }
    }
    link.label->setVisible(shown);
  }
  // The shop's caption introduces its link.
  Label15->setVisible(BrixLinkLabel2->isVisibleTo(grpCreditos));
}

void TfPrincipal::btAjudaClick() {
  // The desktop reports failure only through the result, which tells a
  // missing help file from nothing else: it is not looked at.
  dialogs_.ShellOpen(
      this, QStringLiteral("Open"),
      QString::fromStdString(folders_.config_dir + kHelpFileName));
}

}  // namespace app
