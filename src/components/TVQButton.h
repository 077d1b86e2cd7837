#pragma once
// A push button that shows the icon of an action ("gravar", "Fechar", ...)
// taken from a TVQImageList; the name is matched without regard to case.
// A name the list does not hold leaves the button without an icon.
//
// Lifetime rules: the button does not own its image list. Without one set
// it uses TVQImageList::standard(). It follows changes of the list and drops
// the icon when the list is destroyed.

#include <QPointer>
#include <QPushButton>
#include <QString>

namespace nmp::ui {

class TVQImageList;

class TVQButton : public QPushButton {
    Q_OBJECT

public:
    explicit TVQButton(QWidget* parent = nullptr);
    TVQButton(const QString& texto, const QString& acao, QWidget* parent = nullptr);

    /// nullptr goes back to the standard list.
    void setImages(TVQImageList* lista);
    TVQImageList* images() const;

    void setActionName(const QString& acao);
    QString actionName() const { return acao_; }

private:
    void atualizarIcone();

    QPointer<TVQImageList> lista_;
    bool listaPropria_ = false;  // a list was set: once destroyed it is not replaced by the standard one
    QString acao_;
    QPointer<TVQImageList> ligada_;  // the list whose signals reach this button
    QMetaObject::Connection mudou_, destruida_;
};

}  // namespace nmp::ui
