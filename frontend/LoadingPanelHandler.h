#pragma once
// The animated loading panel, the first child of the PersistentCarrier. CheckSceneLoad shows it
// and starts four animations on unscaled time; it closes itself once the target scene is loaded.
#include <vector>

#include "core/base/Math.h"
#include "core/runtime/Component.h"
#include "core/runtime/Describe.h"
#include "core/runtime/Handle.h"
#include "core/runtime/Ref.h"

namespace kx {

class Image;

class LoadingPanelHandler final : public Component {
    KX_COMPONENT(LoadingPanelHandler, Component)
    /// Background picture that drifts, grows and fades in.
    Ref<Image> loadingImage;
    /// The word for loading in the current language, revealed by its fill amount.
    Ref<Image> loadingText;

    /// Show the panel and close it when build index `sceneIndex` is loaded. A second call while
    /// it shows stops the running animations first and adds its own wait; an index outside the
    /// build table closes the panel at once.
    void CheckSceneLoad(int sceneIndex);
    /// Finish and hide the panel; every pending wait ends.
    void Close();

    /// Showing (from CheckSceneLoad until the closing fades end).
    bool IsShowing() const { return showing_; }
    /// Scene waits not yet ended.
    int PendingWaits() const { return int(waits_.size()); }

    void Awake() override;

private:
    struct Wait {
        int serial;
        Handle routine;
    };
    Routine WaitForScene(int sceneIndex, int serial);
    void StopAnimations();
    void StopWaits();
    void Hidden();

    Handle loadingImageFade_, loadingTextFill_, moveImage_, scaleImage_;
    // The closing fill and the two fades after it.
    Handle closeFill_, closeImageFade_, closeTextFade_;
    Vec3 recordedPosition_{};
    Vec3 recordedScale_ = Vec3::One();
    std::vector<Wait> waits_;
    int nextSerial_ = 1;
    bool showing_ = false;
};

}  // namespace kx
