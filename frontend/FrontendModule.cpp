/*
 * Hands the front end's component classes to the registry in a single Register call. Unlike the
 * core UI types, which are described centrally, these classes carry their own Describe function,
 * so only their names are needed here. The includes supply the full class definitions for the
 * template arguments.
 */
#include "core/runtime/TypeBuilder.h"
#include "frontend/Baglanti.h"
#include "frontend/ButtonAudio.h"
#include "frontend/DraggableUIElement.h"
#include "frontend/FrontendTypes.h"
#include "frontend/KX_AnimateTextOnChange.h"
#include "frontend/KX_ButtonSlideAnimation.h"
#include "frontend/KX_CountAnimation.h"
#include "frontend/KX_CreateAudioSource.h"
#include "frontend/KX_FreeDriveMenu.h"
#include "frontend/KX_InfoDisplayer.h"
#include "frontend/KX_PlaySound.h"
#include "frontend/KX_SoundtrackManager.h"
#include "frontend/KX_TextPunch.h"
#include "frontend/KX_UIFade.h"
#include "frontend/KX_UIInformer.h"
#include "frontend/KX_UIShowInfoOnMouseEnter.h"
#include "frontend/LanguageToggle.h"
#include "frontend/LoadingPanelHandler.h"
#include "frontend/PersistentCarrier.h"
#include "frontend/UIChangeTextOnClickButton.h"
#include "frontend/UIOnPressedButton.h"

namespace kx {

void RegisterFrontendTypes(TypeRegistry& registry) {
    // A new component needs both its header above and its name in this list; with the include
    // alone it would compile but stay unregistered by this call.
    registry.Register<LoadingPanelHandler, PersistentCarrier, LanguageToggle, Baglanti,
                      KX_SoundtrackManager, ButtonAudio, KX_CreateAudioSource, KX_PlaySound,
                      KX_UIInformer, KX_InfoDisplayer, KX_UIFade, KX_UIShowInfoOnMouseEnter,
                      UIChangeTextOnClickButton, UIOnPressedButton, KX_FreeDriveMenu, KX_TextPunch,
                      KX_AnimateTextOnChange, KX_ButtonSlideAnimation, KX_CountAnimation,
                      DraggableUIElement>();
}

}  // namespace kx
