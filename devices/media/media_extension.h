// The media statements as the script engine reaches them: sound arrays, tones and recording, the sound
// slots, speech, video capture, program launch and the HTML view, registered through the engine's
// extension point.
#pragma once

// Registers the media statements, the SOUND question and the run hooks with the engine (idempotent).
void register_media_extension();
