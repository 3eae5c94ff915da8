/*
 * Shows a loading picture and word while a scene loads, then fades both out and puts the picture
 * back at rest. CheckSceneLoad starts the opening tweens and a routine that polls the scene
 * manager once a frame; when the scene is loaded, the routine calls Close. Closing runs in two
 * stages, a fill and then two fades, and Hidden ends it. The tween handles and the list of waits
 * are shared state: opening cancels a close in progress, and closing cancels the opening tweens
 * and the waits still listed.
 */
#include "frontend/LoadingPanelHandler.h"

#include "core/locale/Localization.h"
#include "core/runtime/Game.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeBuilder.h"
#include "core/tween/Tween.h"
#include "core/ui/Image.h"

namespace kx {

namespace {
constexpr const char* kLoadingImageKey = "Loading (Image)";
constexpr float kMoveRight = 140;
constexpr float kGrow = 0.15f;
constexpr float kDrift = 5;
constexpr float kFadeIn = 0.75f;
// The word's fill runs from 0.815 to 1 in 0.25 s and restarts, so about four sweeps a second;
// Close uses the same time for its last fill.
constexpr float kFillStart = 0.815f;
constexpr float kFillTime = 0.25f;
constexpr float kFadeOut = 0.25f;
}  // namespace

void LoadingPanelHandler::Describe(TypeBuilder<LoadingPanelHandler>& type) {
    KX_FIELDS(type, loadingImage, loadingText);
    KX_OPERATIONS(type, CheckSceneLoad, Close);
    type.Property("isShowing", &LoadingPanelHandler::IsShowing);
    type.Property("pendingWaits", &LoadingPanelHandler::PendingWaits);
}

void LoadingPanelHandler::Awake() {
    Image* image = loadingImage.Get();
    if (image) {
        image->Owner().SetActive(false);
        // The resting pose, read before any tween has touched it. The drift and growth are added
        // to the current pose, so without a way back a second showing would start 140 further
        // right and 0.15 larger.
        recordedPosition_ = image->Owner().LocalPosition();
        recordedScale_ = image->Owner().LocalScale();
    }
    if (Image* text = loadingText.Get()) text->Owner().SetActive(false);
    Log("translation is: " + GetGame().Get<LocalizationService>().GetImage(kLoadingImageKey));
}

void LoadingPanelHandler::CheckSceneLoad(int sceneIndex) {
    Game& game = GetGame();
    Image* image = loadingImage.Get();
    Image* text = loadingText.Get();
    if (!image || !text) {
        game.ReportError("LoadingPanelHandler on " + Owner().Path() +
                         ": loadingImage and loadingText must both be set");
        return;
    }
    // Looked up at each opening, so the word follows the language in use at that moment.
    text->sprite = game.Get<LocalizationService>().GetImage(kLoadingImageKey);
    // A panel opened again while it shows starts from where it is, not on top of the old tweens.
    StopAnimations();
    TweenManager& tweens = game.Get<TweenManager>();
    // A close still in progress has to end here, or its fades would go on dimming the reopened
    // panel and Hidden would switch the picture off. It also lets a later Close get past its check
    // on closeFill_.
    tweens.Kill(closeFill_);
    tweens.Kill(closeImageFade_);
    tweens.Kill(closeTextFade_);

    // The picture starts transparent and fades in, while the word is opaque from the start and
    // only its fill moves.
    image->color = Color{1, 1, 1, 0};
    text->color = Color{1, 1, 1, 1};
    text->SetFillAmount(kFillStart);
    image->Owner().SetActive(true);
    text->Owner().SetActive(true);
    showing_ = true;

    Ref<GameObject> picture(&image->Owner());
    // The targets are relative to the current pose: from x = 10 and scale 1 the picture heads for
    // x = 150 and scale 1.15 over 5 s.
    const Vec3 at = image->Owner().LocalPosition();
    const Vec3 size = image->Owner().LocalScale();
    moveImage_ = tweens.LocalMove(picture, at + Vec3{kMoveRight, 0, 0}, kDrift).SetUpdate(true);
    scaleImage_ = tweens.Scale(picture, size + Vec3{kGrow, kGrow, kGrow}, kDrift).SetUpdate(true);
    // The callbacks hold Refs and test them on each call, as a tween can still run after its image
    // is gone.
    Ref<Image> img(image), txt(text);
    loadingImageFade_ = tweens
                            .To<float>([img] { return img ? img->color.a : 0.f; },
                                       [img](float a) {
                                           if (img) img->SetAlpha(a);
                                       },
                                       1.f, kFadeIn)
                            .SetEase(Ease::InOutSine)
                            .SetUpdate(true)
                            .SetTarget(image->Id());
    loadingTextFill_ = tweens
                           .FromTo<float>(
                               [txt](float f) {
                                   if (txt) txt->SetFillAmount(f);
                               },
                               kFillStart, 1.f, kFillTime)
                           .SetEase(Ease::Linear)
                           .SetLoops(-1, LoopType::Restart)
                           .SetUpdate(true)
                           .SetTarget(text->Id());

    if (sceneIndex < 0 || sceneIndex >= int(game.Scenes().BuildNames().size())) {
        // Nothing will ever load under that index: waiting would keep the panel up for good.
        Close();
        return;
    }
    // The routine needs a way to find its own entry in waits_, and its handle exists only after
    // StartRoutine returns, so it is given a number beforehand.
    const int serial = nextSerial_++;
    Handle h = StartRoutine(WaitForScene(sceneIndex, serial));
    if (h) waits_.push_back({serial, h});
}

Routine LoadingPanelHandler::WaitForScene(int sceneIndex, int serial) {
    // Even when the scene is already loaded the routine gives up one frame first, so
    // CheckSceneLoad has listed the wait before the erase below looks for it.
    co_await NextFrame{};
    SceneManager& scenes = GetGame().Scenes();
    while (!scenes.IsSceneLoaded(sceneIndex)) co_await NextFrame{};
    // Taken off the list before Close, whose StopWaits would otherwise stop the very routine that
    // is running.
    std::erase_if(waits_, [serial](const Wait& w) { return w.serial == serial; });
    Close();
}

void LoadingPanelHandler::StopAnimations() {
    TweenManager& tweens = GetGame().Get<TweenManager>();
    // Pointers, so that the members themselves are reset and not copies of them.
    for (Handle* h : {&loadingImageFade_, &loadingTextFill_, &moveImage_, &scaleImage_}) {
        tweens.Kill(*h);
        *h = Handle{};
    }
}

void LoadingPanelHandler::StopWaits() {
    // Repeated openings can leave several waits; the first to finish closes the panel and ends the
    // others here.
    for (const Wait& w : waits_) StopRoutine(w.routine);
    waits_.clear();
}

void LoadingPanelHandler::Close() {
    StopAnimations();
    StopWaits();
    Image* image = loadingImage.Get();
    Image* text = loadingText.Get();
    if (!image || !text) return;
    TweenManager& tweens = GetGame().Get<TweenManager>();
    if (tweens.IsActive(closeFill_)) return;  // already closing
    Ref<Image> img(image), txt(text);
    Ref<LoadingPanelHandler> self(this);
    // Fills the word from wherever the sweep stopped, for example 0.9, up to 1, and only then
    // starts the fades: about half a second in total.
    closeFill_ =
        tweens
            .To<float>([txt] { return txt ? txt->fillAmount : 1.f; },
                       [txt](float f) {
                           if (txt) txt->SetFillAmount(f);
                       },
                       1.f, kFillTime)
            .SetEase(Ease::Linear)
            .SetUpdate(true)
            .SetTarget(Id())
            .OnComplete([self, img, txt] {
                LoadingPanelHandler* me = self.Get();
                if (!me) return;
                TweenManager& tw = me->GetGame().Get<TweenManager>();
                // Kept in members, like the text fade below, so that CheckSceneLoad can kill a
                // fade that has already begun.
                me->closeImageFade_ = tw.To<float>([img] { return img ? img->color.a : 0.f; },
                                                   [img](float a) {
                                                       if (img) img->SetAlpha(a);
                                                   },
                                                   0.f, kFadeOut)
                                          .SetEase(Ease::Linear)
                                          .SetUpdate(true)
                                          .SetTarget(me->Id())
                                          .OnComplete([self] {
                                              if (LoadingPanelHandler* p = self.Get()) p->Hidden();
                                          });
                me->closeTextFade_ = tw.To<float>([txt] { return txt ? txt->color.a : 0.f; },
                                                  [txt](float a) {
                                                      if (txt) txt->SetAlpha(a);
                                                  },
                                                  0.f, kFadeOut)
                                         .SetEase(Ease::Linear)
                                         .SetUpdate(true)
                                         .SetTarget(me->Id())
                                         .OnComplete([txt] {
                                             if (txt) txt->Owner().SetActive(false);
                                         });
            });
}

// Runs when the picture's fade ends; the word is switched off by its own fade. The pose is reset
// after the picture is inactive, so the jump back is not seen, and IsShowing stays true up to this
// point.
void LoadingPanelHandler::Hidden() {
    if (Image* image = loadingImage.Get()) {
        image->Owner().SetActive(false);
        image->Owner().SetLocalPosition(recordedPosition_);
        image->Owner().SetLocalScale(recordedScale_);
    }
    showing_ = false;
}

}  // namespace kx
