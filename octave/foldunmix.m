% FOLDUNMIX  Decrypt an image encrypted by foldmix (chaosmix).
%
%   I = foldunmix(C, ROUNDS, KEY)
%
%   C       a real double image as foldmix returns it: gray M x N, or colour
%           M x N x 3 (planes beyond the third are left out and come back as zeros).
%           Two planes are refused. With four or more dimensions only the first
%           M x N elements are used, as a gray image. Each element is truncated toward
%           zero and its low 8 bits are used.
%   ROUNDS  a real double; its first element, truncated to a 32-bit integer, is the
%           round count. With 0 or fewer rounds the result is the converted image.
%   KEY     a real double array of exactly 16 elements (1x16, 16x1, 4x4, 2x8, ...),
%           read row by row; each element is reduced to an octet like the pixels.
%   I       a new double array of integers 0..255, of the image's size.
%
%   With the KEY and ROUNDS given to foldmix, the image's octets always come back.
%
%   Example:
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     C = foldmix(double(imread('astronaut.png')), 3, key);
%     I = foldunmix(C, 3, key);
%     isequal(I, double(imread('astronaut.png')))
%
%   See also FOLDMIX, CUBEMIX, CUBEUNMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!function x = octets(hex, varargin)
%!  x = reshape(hex2dec(reshape(hex, 2, [])'), varargin{:});
%!endfunction

%!test  # frozen plaintexts of an independent implementation (size, rounds, key, C, I)
%! vectors = {
%!   [1 1], 7, '8a9b913250f9062a42bbed76fcc09632', 'f4', 'f3'
%!   [3 1 3], 4, '415f8d0bf1584c301d44ec7581283602', '8a1ef5f8d2aca90bd8', '8a1e26f8d2dba90baa'
%!   [5 7], 1, 'f084c598a802bb0532d8b33c4460d448', ...
%!   '3ca4c2a1aaf51860be1809853c01f680f5edbe78359639ac118f9c216b526ce80b866a', ...
%!   'db88ef4a0d5e9f7ce8b3f9c997c23323a82b5d9d225aaf8d9d9af19b4a19c67ce17de4'};
%! for v = vectors'
%!   [shape, rounds, key, C, I] = v{:};
%!   assert (foldunmix (octets (C, shape), rounds, octets (key, 1, 16)), octets (I, shape));
%! end

%!test  # the bundled images: a frozen digest, and the round trip
%! I = double (imread ('camera.png'));
%! key = octets ('382a439b2d000d514132f0b7083d96d8', 1, 16);
%! assert (hash ('sha256', char (foldunmix (I, 10, key)(:)')), ...
%!         '5ad4f02a7b9a0dbc980e56185c669af1dd909de97ccd05270cf6239e3c6fa89c');
%! assert (foldmix (foldunmix (I, 10, key), 10, key), I);

%!error <At least three input arguments is required\.> foldunmix (1)
%!error <Too many output arguments\.> [a, b] = foldunmix (1, 2, 1:16)
%!error <Elements in matrix should be of double type\.> foldunmix (int8 (1), 2, 1:16)
%!error <Elements in second matrix should be of double type\.> foldunmix (1, single (2), 1:16)
%!error <Elements in second matrix should be double type\.> foldunmix (1, 2, 'abcdefghijklmnop')
%!error <Key should be 16 bits of length\.> foldunmix (1, 2, (1:17)')
%!error <Colour images should have three planes\.> foldunmix (ones (2, 2, 2), 2, 1:16)
%!error <Sparse arguments are not supported> foldunmix (1, sparse (2), 1:16)
%!error <Round count should not be empty\.> foldunmix (1, zeros (1, 0), 1:16)
%!error <The image has no elements\.> foldunmix (zeros (4, 4, 3, 0), 2, 1:16)
