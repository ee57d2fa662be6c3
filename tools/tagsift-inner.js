// Inside the frame of a tagsift-diff page: shows the change that the bar
// asks for (opening the details around it, scrolling every box it is in,
// clear of fixed headers), tells the bar whether the page hides it, and
// passes the bar's keys on to it.  It runs before anything of
// the new page, so its listeners come first and it keeps its own copies
// of what it calls, which the page's scripts (where they run) cannot
// replace.
(function () {
  'use strict';
  var byId = Document.prototype.getElementById;
  var selectAll = Document.prototype.querySelectorAll;
  var getAttribute = Element.prototype.getAttribute;
  var clientRects = Element.prototype.getClientRects;
  var rect = Element.prototype.getBoundingClientRect;
  var setProperty = CSSStyleDeclaration.prototype.setProperty;
  var removeProperty = CSSStyleDeclaration.prototype.removeProperty;
  var addClass = DOMTokenList.prototype.add;
  var removeClass = DOMTokenList.prototype.remove;
  var scrollTo = window.scrollTo;
  var scrollIntoView = Element.prototype.scrollIntoView;
  var post = MessagePort.prototype.postMessage;
  var port = null;
  var current = null;
  var marks = {};

  function find(k) {
    var id = 'tagsift-change-' + k;
    if (!marks[id]) {
      marks[id] = byId.call(document, id) || holder(k);
    }
    return marks[id];
  }

  // For a change the page shows no marker in, the nearest element with a
  // box that holds it (the select, the svg, the textarea), if any but the
  // body.
  function holder(k) {
    var all = selectAll.call(document, '[data-tagsift-at]');
    for (var i = 0; i < all.length; i++) {
      if ((' ' + getAttribute.call(all[i], 'data-tagsift-at') + ' ').indexOf(' ' + k + ' ') < 0) {
        continue;
      }
      for (var e = all[i]; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
        if (clientRects.call(e).length) {
          return e;
        }
      }
      return null;
    }
    return null;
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
    for (var p = el.parentNode; p && p.nodeType === 1; p = p.parentNode) {
      if (p.localName === 'details' && !p.open) {
        p.open = true;
      }
    }
    // Into view in every box that scrolls, then clear of what stays fixed
    // at the top of the frame.
    scrollIntoView.call(el, { block: 'center', inline: 'nearest' });
    var r = rect.call(el);
    var cover = coveredTo(el, r);
    if (cover > r.top) {
      scrollTo.call(window, window.pageXOffset, window.pageYOffset - (cover - r.top) - 8);
    }
    if (port) {
      var texts = change(el);
      post.call(port, { at: k, hidden: hidden(el), was: texts[0], now: texts[1] });
    }
  }

  // The old and the new text of the change that marker el begins.
  function change(el) {
    var next = el.nextElementSibling;
    if (el.localName === 'ins') {
      return ['', el.textContent];
    }
    var now = next && next.localName === 'ins' && next.classList.contains('tagsift-mark') ? next.textContent : '';
    return [el.textContent, now];
  }

  // The bottom of the fixed or sticky boxes that lie over the top of r,
  // outside el; 0 if none.
  function coveredTo(el, r) {
    var bottom = 0;
    var x = Math.min(Math.max(r.left + 1, 0), window.innerWidth - 1);
    var over = document.elementsFromPoint(x, Math.max(r.top + 1, 0));
    for (var i = 0; i < over.length && over[i] !== el && !el.contains(over[i]); i++) {
      for (var b = over[i]; b && b.nodeType === 1; b = b.parentElement) {
        if (/^(fixed|sticky)$/.test(getComputedStyle(b).position)) {
          bottom = Math.max(bottom, rect.call(b).bottom);
          break;
        }
      }
    }
    return bottom;
  }

  // Whether the page hides el: no box, or not drawn.
  function hidden(el) {
    var r = rect.call(el);
    if (r.width === 0 && r.height === 0 && !el.getClientRects().length) {
      return true;
    }
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      var s = getComputedStyle(e);
      if (s.visibility === 'hidden' || s.opacity === '0' || s.display === 'none') {
        return true;
      }
    }
    return false;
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
