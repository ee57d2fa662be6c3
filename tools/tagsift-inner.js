// Inside the frame of a tagsift-diff page: shows the change that the bar
// asks for and passes the bar's keys on to it.  It runs before anything of
// the new page, so its listeners come first and it keeps its own copies
// of what it calls, which the page's scripts (where they run) cannot
// replace.
(function () {
  'use strict';
  var byId = Document.prototype.getElementById;
  var rect = Element.prototype.getBoundingClientRect;
  var setProperty = CSSStyleDeclaration.prototype.setProperty;
  var removeProperty = CSSStyleDeclaration.prototype.removeProperty;
  var addClass = DOMTokenList.prototype.add;
  var removeClass = DOMTokenList.prototype.remove;
  var scrollTo = window.scrollTo;
  var post = MessagePort.prototype.postMessage;
  var port = null;
  var current = null;
  var marks = {};

  function find(k) {
    var id = 'tagsift-change-' + k;
    if (!marks[id]) {
      marks[id] = byId.call(document, id);
    }
    return marks[id];
  }

  function show(k) {
    var el = find(k);
    if (current) {
      removeProperty.call(current.style, 'outline');
      removeClass.call(current.classList, 'tagsift-current');
    }
    current = el;
    if (!el) {
      return;
    }
    setProperty.call(el.style, 'outline', '2px solid #1a56b8', 'important');
    addClass.call(el.classList, 'tagsift-current');
    // A quarter down the frame, with some of the text before it in view.
    var top = rect.call(el).top + window.pageYOffset;
    scrollTo.call(window, window.pageXOffset, Math.max(0, top - window.innerHeight / 4));
  }

  window.addEventListener('message', function (e) {
    if (e.source !== window.parent || !e.data || e.data.tagsift !== 'port' || !e.ports[0]) {
      return;
    }
    e.stopImmediatePropagation();
    port = e.ports[0];
    port.onmessage = function (m) {
      if (m.data && typeof m.data.show === 'number') {
        show(m.data.show);
      }
    };
  }, true);
  document.addEventListener('keydown', function (e) {
    if (!port || e.altKey || e.ctrlKey || e.metaKey) {
      return;
    }
    var t = e.target;
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) {
      return;
    }
    if (/^[njpk]$/.test(e.key)) {
      post.call(port, { key: e.key });
      e.preventDefault();
    }
  }, true);
})();
