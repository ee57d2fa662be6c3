// Inside the frame of a tagsift-diff page: shows the change that the bar
// asks for (opening the details around it, scrolling every box it is in,
// clear of fixed headers), tells the bar whether the page hides it, and
// passes the bar's keys on to it.  At first it draws the changes of white
// space alone that the page keeps as written, and tells the bar how many.
// It runs before anything of the new page, so its listeners come first
// and it keeps its own copies of what it calls, which the page's scripts
// (where they run) cannot replace.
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
  var createElement = Document.prototype.createElement;
  var createText = Document.prototype.createTextNode;
  var insertBefore = Node.prototype.insertBefore;
  var removeChild = Node.prototype.removeChild;
  var setAttribute = Element.prototype.setAttribute;
  var port = null;
  var drawn = -1;
  // The look of the page's own markers, as the page's other markers have
  // it in their style attribute.
  var look = 'all:revert!important;display:inline!important;visibility:visible!important;';
  var looks = {
    ins: look + 'color:#0a5c12!important;background:#d8f5d3!important;text-decoration:underline 0.1em!important;white-space:pre-wrap!important',
    del: look + 'color:#9b1118!important;background:#fbdcdc!important;text-decoration:line-through 0.1em!important',
  };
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

  // Whether the page keeps the white space of element el.
  function keepsSpace(el) {
    var s = getComputedStyle(el);
    if (typeof s.whiteSpaceCollapse === 'string' && s.whiteSpaceCollapse !== '') {
      return s.whiteSpaceCollapse !== 'collapse';
    }
    return /^(pre|pre-wrap|pre-line|break-spaces)$/.test(s.whiteSpace);
  }

  // One of the page's markers (ins or del) holding text, each line end
  // after a return symbol; null for no text.
  function marker(name, text, id) {
    if (text === '') {
      return null;
    }
    var el = createElement.call(document, name);
    setAttribute.call(el, 'class', 'tagsift-mark');
    setAttribute.call(el, 'style', looks[name]);
    if (id) {
      setAttribute.call(el, 'id', id);
    }
    var lines = text.split('\n');
    for (var i = 0; i < lines.length; i++) {
      if (i > 0) {
        var symbol = createElement.call(document, 'span');
        setAttribute.call(symbol, 'class', 'tagsift-symbol');
        insertBefore.call(symbol, createText.call(document, '\u23ce'), null);
        insertBefore.call(el, symbol, null);
        insertBefore.call(el, createText.call(document, '\n'), null);
      }
      insertBefore.call(el, createText.call(document, lines[i]), null);
    }
    return el;
  }

  // Draws the changes of white space alone that the page's spans of class
  // tagsift-space hold (numbered from 1, in order) where the page keeps
  // white space, as changes base + 1, base + 2, ...; the first held of
  // them only; returns how many.
  function drawSpaces(base, held) {
    var all = selectAll.call(document, 'span.tagsift-space[data-tagsift-space]');
    var seq = 1;
    var count = 0;
    for (var i = 0; i < all.length && seq <= held; i++) {
      var span = all[i];
      if (getAttribute.call(span, 'data-tagsift-space') !== String(seq)) {
        continue;
      }
      seq++;
      if (!span.parentNode || !keepsSpace(span)) {
        continue;
      }
      var id = 'tagsift-change-' + (base + count + 1);
      var old = marker('del', getAttribute.call(span, 'data-tagsift-old') || '', id);
      var now = marker('ins', span.textContent, old ? '' : id);
      var parent = span.parentNode;
      if (old) {
        insertBefore.call(parent, old, span);
      }
      if (now) {
        insertBefore.call(parent, now, span);
      }
      removeChild.call(parent, span);
      count++;
    }
    return count;
  }

  window.addEventListener('message', function (e) {
    if (e.source !== window.parent || !e.data || e.data.tagsift !== 'port' || !e.ports[0]) {
      return;
    }
    e.stopImmediatePropagation();
    port = e.ports[0];
    if (drawn < 0 && typeof e.data.base === 'number' && typeof e.data.spans === 'number') {
      drawn = drawSpaces(e.data.base, e.data.spans);
    }
    post.call(port, { spaces: Math.max(drawn, 0) });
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
