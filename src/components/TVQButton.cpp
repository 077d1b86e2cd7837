/*
 * Keeps a button's icon in step with its image list and action name: a change of either rebuilds
 * the icon. The button is connected only to the list in use at that moment.
 */
#include "components/TVQButton.h"

#include "components/TVQImageList.h"

namespace nmp::ui {

TVQButton::TVQButton(QWidget* parent) : QPushButton(parent)
{
    setIconSize(QSize(TVQImageList::Tamanho, TVQImageList::Tamanho));
}

TVQButton::TVQButton(const QString& texto, const QString& acao, QWidget* parent) : TVQButton(parent)
{
    setText(texto);
    setActionName(acao);
}

void TVQButton::setImages(TVQImageList* lista)
{
    // A list that was set and later destroyed makes images() return null rather than the standard
    // list.
    listaPropria_ = lista != nullptr;
    lista_ = lista;
    atualizarIcone();
}

TVQImageList* TVQButton::images() const
{
    if (listaPropria_) return lista_;
    return TVQImageList::standard();
}

void TVQButton::setActionName(const QString& acao)
{
    acao_ = acao;
    atualizarIcone();
}

void TVQButton::atualizarIcone()
{
    TVQImageList* lista = images();
    // Connections are rebuilt only when the list in use changes, so a list's signals never reach
    // the button twice.
    if (lista != ligada_) {
        disconnect(mudou_);
        disconnect(destruida_);
        ligada_ = lista;
        if (lista) {
            mudou_ = connect(lista, &TVQImageList::changed, this, &TVQButton::atualizarIcone);
            destruida_ = connect(lista, &QObject::destroyed, this, [this] { setIcon(QIcon()); });
        }
    }
    setIcon(lista && !acao_.isEmpty() ? lista->icon(acao_) : QIcon());
}

}  // namespace nmp::ui
