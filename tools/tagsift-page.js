// The bar of a tagsift-diff page: moves between the numbered changes of
// the new page, which is shown in the frame, with the bar's buttons and
// the keys n and j (next), p and k (previous).  The frame's own script
// scrolls; the two talk through a message channel that this one hands to
// the frame each time the frame loads, so that nothing else in the frame
// can speak for it.
(function () {
  'use strict';
  var bar = document.getElementById('tagsift-bar');
  var frame = document.getElementById('tagsift-frame');
  if (!bar || !frame) {
    return;
  }
  var total = parseInt(bar.getAttribute('data-changes'), 10) || 0;
  // The changes the page numbered; those the frame draws follow them.
  var base = total;
  // How many changes of white space the page holds for the frame to draw:
  // it draws no more, whatever the new text itself holds.
  var spacesNote = document.getElementById('tagsift-spaces');
  var held = spacesNote ? parseInt(spacesNote.getAttribute('data-spans'), 10) || 0 : 0;
  var where = document.getElementById('tagsift-where');
  var note = document.getElementById('tagsift-note');
  var prev = document.getElementById('tagsift-prev');
  var next = document.getElementById('tagsift-next');
  var current = 0;
  var hiddenAt = 0;
  var port = null;
  // The changes the page shows no marker in, by number: where they are
  // and their old and new text.
  var unshown = {};
  var list = document.getElementById('tagsift-unshown');
  for (var i = 0; list && i < list.children.length; i++) {
    var item = list.children[i];
    unshown[item.getAttribute('data-at')] = {
      where: item.getAttribute('data-where'),
      was: item.getElementsByTagName('del')[0].textContent,
      now: item.getElementsByTagName('ins')[0].textContent,
    };
  }

  function label() {
    if (total === 0) {
      where.textContent = 'no visible change';
    } else if (current === 0) {
      where.textContent = total + (total === 1 ? ' change' : ' changes');
    } else {
      where.textContent = 'change ' + current + ' of ' + total +
        (unshown[current] ? ', ' + unshown[current].where
          : hiddenAt === current ? ' (hidden by the page)' : '');
    }
    prev.disabled = total === 0 || current <= 1;
    next.disabled = total === 0 || current >= total;
  }

  // A change that the page hides or shows no marker in, told with its
  // old and new text (as text: never markup).
  function announce(d) {
    var short = function (t) {
      t = String(t || '').replace(/\s+/g, ' ').trim();
      return t.length > 80 ? t.slice(0, 79) + '\u2026' : t;
    };
    var told = unshown[d.at];
    if (told) {
      d = { at: d.at, hidden: true, was: told.was, now: told.now };
    }
    note.hidden = !d.hidden;
    note.textContent = d.hidden ? 'Change ' + d.at + (told ? ', ' + told.where + ':'
      : ' is hidden by the page:') + ' \u201c' + short(d.was) + '\u201d \u2192 \u201c' +
      short(d.now) + '\u201d' : '';
  }

  function show(k) {
    if (k < 1 || k > total) {
      return;
    }
    current = k;
    label();
    if (unshown[k]) {
      announce({ at: k });
    }
    if (port) {
      port.postMessage({ show: k });
    }
  }

  // The frame drew n changes of white space alone, where the page keeps
  // white space as written: they are numbered after the page's own, and
  // the summary says so.
  function spaces(n) {
    var all = spacesNote ? parseInt(spacesNote.getAttribute('data-space'), 10) || 0 : 0;
    n = n > 0 ? Math.min(Math.floor(n), held, all) : 0;
    total = base + n;
    bar.setAttribute('data-changes', String(total));
    label();
    if (!n) {
      return;
    }
    var plural = function (k, one, many) { return k + ' ' + (k === 1 ? one : many); };
    spacesNote.textContent = plural(all, 'change', 'changes') + ' of white space only, ' + n +
      ' of them shown in preformatted text (' + (n === 1 ? 'change ' + total
        : 'changes ' + (base + 1) + ' to ' + total) + ')' +
      (all > n ? ', ' + (all - n) + ' not marked' : '');
  }

  function key(name) {
    if (name === 'n' || name === 'j') {
      show(current + 1);
    } else if (name === 'p' || name === 'k') {
      show(Math.max(1, current - 1));
    } else {
      return false;
    }
    return true;
  }

  frame.addEventListener('load', function () {
    var channel = new MessageChannel();
    port = channel.port1;
    port.onmessage = function (e) {
      if (e.data && typeof e.data.spaces === 'number') {
        spaces(e.data.spaces);
      } else if (e.data && typeof e.data.key === 'string') {
        key(e.data.key);
      } else if (e.data && e.data.at === current && !unshown[current]) {
        hiddenAt = e.data.hidden ? current : 0;
        label();
        announce(e.data);
      }
    };
    frame.contentWindow.postMessage({ tagsift: 'port', base: base, spans: held }, '*', [channel.port2]);
    if (current) {
      port.postMessage({ show: current });
    }
  });
  var first = document.querySelector('#tagsift-summary a[href="#tagsift-change-1"]');
  if (first) {
    first.addEventListener('click', function (e) {
      e.preventDefault();
      show(1);
    });
  }
  prev.addEventListener('click', function () { show(current - 1); });
  next.addEventListener('click', function () { show(current + 1); });
  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) {
      return;
    }
    if (key(e.key)) {
      e.preventDefault();
    }
  });
  label();
  bar.hidden = false;
})();
