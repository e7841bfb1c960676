// The calls the web host makes into the page; the page's side lives in
// pre.js (Module.pilemax).
mergeInto(LibraryManager.library, {
  pilemax_web_audio_rate: function() { return Module.pilemax.audioRate(); },
  pilemax_web_frame: function(rgb, width, height, dw, dh) { Module.pilemax.frame(rgb, width, height, dw, dh); },
  pilemax_web_mode: function(graphics) { Module.pilemax.mode(graphics !== 0); },
  pilemax_web_audio: function(frames, count) { Module.pilemax.audio(frames, count); },
  pilemax_web_stdout: function(data, n) { Module.pilemax.stdout(data, n); },
  pilemax_web_notice: function(text) { Module.pilemax.notice(UTF8ToString(text)); },
  pilemax_web_exit: function(status) { Module.pilemax.exited(status); },
});
